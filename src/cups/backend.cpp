#include "cups/backend.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/current_file.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "cups/device_listing.h"
#include "cups/device_uri.h"
#include "cups/job_status.h"
#include "drawing/drawing_plan.h"
#include "driver/describe.h"
#include "driver/send_job.h"
#include "driver/spool.h"
#include "driver/termination.h"
#include "link/port_list.h"
#include "link/serial_kit.h"
#include "link/serial_link.h"
#include "status/status_display.h"
#include "support/files.h"
#include "support/process_exit.h"
#include "transmit/buffer_query.h"
#include "transmit/plot_file.h"
#include "transmit/plot_origin.h"
#include "transmit/send_loop.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

constexpr const char* USAGE = "Usage: penspool job-id user title copies options [file]\n";
/// The argument counts of a job: from standard input, and from a file.
constexpr int JOB_FROM_INPUT = 6;
constexpr int JOB_FROM_FILE = 7;
/// The plotter is reached as COM2, the device of which the URI names.
constexpr std::int16_t JOB_PORT = 1;

/// A job taken from its arguments, ready to send.
struct Job {
    PlotSettings settings;
    std::string device;
    int copies = 1;
    bool fromFile = false;
};

[[noreturn]] void report_and_end(const BackendEnd& end) {
    report_line(end.kind.c_str(), end.text);
    end_process(end.status);
}

BackendEnd failure(int status, std::string message);

[[noreturn]] void fail(int status, std::string message) {
    report_and_end(failure(status, std::move(message)));
}

// The text of a message slot as one line: the program prints these slots
// between blank lines.
std::string message_line(int slot, std::initializer_list<MessageArg> args = {}) {
    std::string text = render_message(slot, args);
    std::size_t first = text.find_first_not_of('\n');
    std::size_t last = text.find_last_not_of('\n');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The count of copies: a whole number from 1 up.
bool read_copies(const char* text, int& copies) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > INT_MAX)
        return false;
    copies = static_cast<int>(value);
    return true;
}

}  // namespace

bool job_of_device_uri(const char* uri, std::string& device, PlotSettings& settings,
                       UriError& error) {
    DeviceUri parsed;
    if (!parse_device_uri(uri, parsed, error))
        return false;
    PlotSettings defaults;
    fill_builtin_defaults(defaults);
    defaults.port = JOB_PORT;
    defaults.portForced = 1;  // a PORT line of the configuration file cannot move it
    defaults.configPath = message_text(MSG_NONE);
    if (!apply_device_uri(parsed, defaults, settings, error))
        return false;
    device = parsed.device.c_str();
    return true;
}

namespace {

// Every setting from the device URI; a URI that cannot be used stops the
// queue, since every job of it would fail the same way.
Job job_of(int argc, char** argv) {
    const char* given = std::getenv(DEVICE_URI_VARIABLE);
    const char* uri = given != nullptr && *given != '\0' ? given : argv[0];
    UriError error;
    Job job;
    if (!job_of_device_uri(uri, job.device, job.settings, error))
        fail(BACKEND_STOP, error.c_str());
    job.fromFile = argc == JOB_FROM_FILE;
    // From standard input the filters in front have made the copies.
    if (job.fromFile && !read_copies(argv[4], job.copies))
        fail(BACKEND_FAILED,
             std::string("the number of copies is not a number from 1 up: ") + argv[4]);
    return job;
}

// The job's data: its file, or standard input.
void open_job_data(SendJob& send, const Job& job, char** argv) {
    if (job.fromFile) {
        std::string opened;
        send.plotHandle = open_for_reading(argv[6], &opened, &send.opened);
        send.plotName = send.plotHandle >= 0 ? opened : argv[6];
        if (send.plotHandle < 0)
            fail(BACKEND_FAILED, std::string("the job's file cannot be read: ") + argv[6]);
    } else {
        send.plotName = "(standard input)";
        send.plotHandle = fileno(stdin);
    }
}

// Standard input is read once: with pen stalls the job's data is kept in a
// file of its own first, so that its pens are checked before it is sent.
void keep_standard_input(SendJob& send) {
    std::FILE* kept = std::tmpfile();
    if (kept == nullptr)
        fail(BACKEND_FAILED, "the job's data cannot be kept to check its pens");
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (std::fwrite(buffer, 1, got, kept) != got)
            fail(BACKEND_FAILED, "the job's data cannot be kept to check its pens");
    }
    if (std::ferror(stdin) != 0 || std::fflush(kept) != 0)
        fail(BACKEND_FAILED, "the job's data cannot be read whole");
    send.plotHandle = fileno(kept);
    rewind_file(send.plotHandle);
}

// What the job draws is told before anything goes; nobody can change a pen
// here, so a job that needs a change ends, and is not tried again.
void plan_job(SendJob& send, const Job& job) {
    if (!job.fromFile) {
        if (job.settings.penStalls <= 0)
            return;
        keep_standard_input(send);
    }
    auto plan = std::make_unique<DrawingPlan>();
    if (!plan_job_drawing(send.plotHandle, job.settings, *plan))
        return;
    report_line("INFO", describe_line(planned_account(send.plotName, send.plotName, *plan)));
    if (plan->pens.refused)
        fail(BACKEND_FAILED, std::string("the job's file: ") + plan->pens.reason.c_str());
    if (plan->pens.changes > 0)
        fail(BACKEND_CANCEL, pen_change_text(plan->pens));
}

void close_job_data(const SendJob& send, const Job& job) {
    if (job.fromFile)
        close_file(send.plotHandle);
}

// The link is up once the first copy begins.
void copy_begins(void* status, int copy, int copies) {
    if (copy == 1)
        report_line("STATE", "-connecting-to-device");
    set_job_copy(*static_cast<JobStatus*>(status), copy, copies);
}

}  // namespace

namespace {

// An error line begins with a capital, as the print system shows it as the
// queue's state.
BackendEnd failure(int status, std::string message) {
    if (!message.empty())
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    return {status, "ERROR", message};
}

// A device that is not there now may be plugged in later, its server come
// back, or the program that holds it let go: the job waits. What the kit
// said of it (a network address refused or unknown, the holder) says why.
BackendEnd set_up_end(const ErrorReport& failed, const std::string& device) {
    const std::string problem(failed.reason.view());
    if (failed.kind == KIND_PORT_ABSENT) {
        return failure(BACKEND_RETRY, "the plotter's device " + device + " is not there (" +
                                          (problem.empty() ? "is it plugged in?" : problem) +
                                          "); the job will be tried again");
    }
    if (failed.kind == KIND_OPEN_PORT) {
        return failure(
            BACKEND_RETRY,
            "the plotter's device " + device + " cannot be opened (" +
                (problem.empty() ? message_line(MSG_COMM_ERROR, {failed.kind, failed.code})
                                 : problem) +
                "); the job will be tried again");
    }
    if (failed.kind == KIND_PORT_IN_USE) {
        return failure(BACKEND_RETRY, "the plotter's device " +
                                          (problem.empty() ? device + " is in use" : problem) +
                                          "; the job will be tried again once it is free");
    }
    // A port that does not take the line settings (a network server that
    // cannot carry the plot as asked) stays so: the job fails.
    if (failed.kind == KIND_NO_COMMS) {
        return failure(
            BACKEND_FAILED,
            message_line(MSG_NO_COMMS) + (problem.empty() ? std::string() : " (" + problem + ")"));
    }
    return failure(BACKEND_FAILED, message_line(MSG_COMM_ERROR, {failed.kind, failed.code}));
}

// How the send of a job that was set up ended.
BackendEnd send_end(const PlotFileState& file, SendResult result, int copies) {
    switch (result.end) {
        case SendEnd::DONE:
        case SendEnd::PASS_ENDED:
            return {BACKEND_OK, "INFO",
                    copies > 1 ? "Sent " + std::to_string(copies) + " copies" : "Sent"};
        case SendEnd::ABORTED:
            return {BACKEND_FAILED, "INFO", "Stopped"};
        case SendEnd::INCOMPLETE:
            if (std::string reason = not_sent_whole_reason(file, result); !reason.empty())
                return failure(BACKEND_FAILED, "the job's file: " + reason);
            return failure(BACKEND_FAILED,
                           "the job was not sent whole: its data could not be read, or a "
                           "directive in it is too long");
        case SendEnd::LINE_LOST:
            return failure(
                BACKEND_RETRY,
                "the line to the plotter was lost; the job will be tried again from its start");
        case SendEnd::BAD_ANSWER:
            return failure(BACKEND_FAILED, message_line(MSG_BAD_BUFFER_REPLY));
        case SendEnd::PLOTTER_ERROR:
            return failure(BACKEND_FAILED,
                           message_line(MSG_PLOTTER_ERROR,
                                        {result.detail, plotter_error_meaning(result.detail)}));
        case SendEnd::REJECTED:
        case SendEnd::UNANSWERED:
            break;
    }
    // A job's small-paper question is declined; no answer is a no as well.
    if (result.end == SendEnd::UNANSWERED || result.detail == ORIGIN_DECLINED)
        return failure(BACKEND_FAILED, "the paper in the plotter is too small for the drawing");
    return failure(BACKEND_FAILED, message_line(origin_message_slot(result.detail)));
}

}  // namespace

BackendEnd job_ending_end(const JobEnding& ending, const PlotFileState& file,
                          const std::string& device, int copies) {
    if (ending.setUp.kind != KIND_NONE)
        return set_up_end(ending.setUp, device);
    return send_end(file, ending.result, copies);
}

void run_backend(int argc, char** argv) {
    install_termination_handlers();
    take_cancel_as_break();
    install_serial_kit(posix_serial_kit());
    drive_backend(argc, argv);
}

void drive_backend(int argc, char** argv) {
    if (argc == 1) {
        std::string listing = format_device_listing(scan_serial_ports(port_scan_root()));
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        end_process(BACKEND_OK);
    }
    if (argc != JOB_FROM_INPUT && argc != JOB_FROM_FILE) {
        std::fputs(USAGE, stderr);
        end_process(BACKEND_FAILED);
    }
    Job job = job_of(argc, argv);
    // The URI's device is the job's port, opened the way the program opens
    // any port.
    JobStatus status;
    StatusDisplay display = job_status_display(status);
    SendJob send{.device = job.device,
                 .settings = job.settings,
                 .display = &display,
                 .plotHandle = -1,
                 .plotName = {},
                 .opened = {},
                 .copies = job.copies,
                 .copyBegins = copy_begins,
                 .copyContext = &status};
    open_job_data(send, job, argv);
    plan_job(send, job);
    SendSession session = job_session(send);
    report_line("STATE", "+connecting-to-device");
    JobEnding ending = send_job(session, send);
    close_job_data(send, job);
    if (ending.setUp.kind != KIND_NONE)
        report_line("STATE", "-connecting-to-device");
    report_and_end(job_ending_end(ending, session.file, job.device, job.copies));
}

}  // namespace penspool
