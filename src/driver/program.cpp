#include "driver/program.h"

#include <cstdio>

#include "console/console.h"
#include "console/video.h"
#include "core/messages.h"
#include "core/settings.h"
#include "driver/command_line.h"
#include "driver/plot_queue.h"
#include "driver/spool.h"
#include "driver/termination.h"
#include "link/serial_kit.h"
#include "link/serial_link.h"
#include "support/files.h"
#include "support/host_service.h"
#include "support/locator.h"
#include "support/options.h"
#include "support/process_exit.h"
#include "transmit/buffer_query.h"
#include "transmit/plot_origin.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

constexpr const char* OPTIONS_VARIABLE = "PENSPOOL_OPT";
constexpr std::int16_t SCREEN_ATTRIBUTE = 7;
constexpr const char* NO_ANSWER_TEXT = "No answer: the end of input came at the question\n";

// What the kit said of a port that is not there, did not open, is in use or
// did not take the line settings (the device or a network port's address,
// and why) goes beside the message; a port in use has no message of its own.
void print_port_problem(std::int16_t errorKind, std::string_view problem) {
    const int com = program_session().settings.port + 1;
    bool described = errorKind == KIND_PORT_ABSENT || errorKind == KIND_OPEN_PORT ||
                     errorKind == KIND_PORT_IN_USE || errorKind == KIND_NO_COMMS;
    if (described && !problem.empty()) {
        std::fprintf(stderr, "COM%d: %.*s\n", com, static_cast<int>(problem.size()),
                     problem.data());
    } else if (errorKind == KIND_PORT_IN_USE) {
        std::fprintf(stderr, "COM%d: the port is in use\n", com);
    }
}

void print_error_message(std::int16_t exitCode, std::int16_t errorKind) {
    if (errorKind == KIND_NO_COMMS) {
        print_message(MSG_NO_COMMS);
    } else if (errorKind == KIND_LINE_LOST) {
        print_message(stderr, MSG_LINE_LOST, {program_session().settings.port + 1});
    } else if (errorKind == KIND_BAD_BUFFER_ANSWER) {
        print_message(MSG_BAD_BUFFER_REPLY);
    } else if (errorKind == KIND_PLOTTER_ERROR) {
        print_message(MSG_PLOTTER_ERROR, {exitCode, plotter_error_meaning(exitCode)});
    } else if (errorKind == KIND_PORT_ABSENT) {
        print_message(MSG_NO_PORT, {program_session().settings.port + 1});
    } else if (errorKind == KIND_NO_ANSWER) {
        std::fputs(NO_ANSWER_TEXT, stderr);
    } else if (errorKind > 0) {
        print_message(MSG_COMM_ERROR, {errorKind, exitCode});
    } else if (errorKind == KIND_PLOT_ORIGIN && origin_message_slot(exitCode) != 0) {
        print_message(origin_message_slot(exitCode));
    }
}

// The process status tells the truth: an absent port and files that were not
// sent are failures even where the message path passes 0.
int process_status(std::int16_t exitCode, std::int16_t errorKind) {
    if (errorKind == KIND_NO_COMMS)
        return EXIT_NO_COMMS;
    if (errorKind == KIND_PORT_ABSENT)
        return EXIT_NO_PORT;
    if (errorKind == KIND_LINE_LOST)
        return EXIT_LINE_LOST;
    if (errorKind == KIND_PORT_IN_USE)
        return EXIT_PORT_IN_USE;
    if (errorKind == KIND_PLOTTER_ERROR)
        return EXIT_PLOTTER_ERROR;
    if (errorKind == KIND_NO_ANSWER)
        return EXIT_NO_ANSWER;
    if (exitCode != 0)
        return exitCode;
    return some_file_not_sent() ? EXIT_FILES_NOT_SENT : 0;
}

// The screen is gone when the run ends, so a user at the terminal is told
// that it is over, and what it did; standard output stays the messages'.
void print_run_summary() {
    if (plot_queue().queueCount == 0 || !is_terminal(stderr))
        return;
    std::fprintf(stderr, "penspool: %s\n", describe_run(run_counts()).c_str());
}

}  // namespace

void report_and_exit(std::int16_t exitCode, std::int16_t errorKind, std::string_view reason) {
    if (errorKind == KIND_NO_COMMS)
        clear_window(nullptr, SCREEN_ATTRIBUTE);
    // The terminal comes back first, so the message lands on the user's own
    // screen and stays in its scrollback.
    video_release();
    print_error_message(exitCode, errorKind);
    print_port_problem(errorKind, reason);
    if (exitCode != 0)
        std::fputs("\n\n\n", stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    shutdown_program_link();
    print_run_summary();
    end_process(process_status(exitCode, errorKind));
}

void run_program(int argc, char** argv) {
    // Messages reach a pipe or a log as they are printed, whatever ends the run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    install_termination_handlers();
    install_serial_kit(posix_serial_kit());
    install_video_services(terminal_video_services());
    run_spooler(argc, argv);
}

void run_spooler(int argc, char** argv) {
    std::int16_t count = 0;
    char** arguments = expand_options(OPTIONS_VARIABLE, argc, argv, &count);
    set_variable_lookup(host_variable);
    load_messages();
    parse_command_line(count, arguments);
    ErrorReport ended = spool_queued_files();
    report_and_exit(ended.code, ended.kind, ended.reason.view());
}

}  // namespace penspool
