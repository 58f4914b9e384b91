#include "vplotter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "file_output.h"
#include "line_pacer.h"
#include "modem_file.h"
#include "plotter_model.h"
#include "preview.h"
#include "pty_line.h"
#include "stats_json.h"
#include "stroke_log.h"

namespace penspool::vplotter {
namespace {

constexpr Nanos NANOS_PER_MS = 1000000;
constexpr Nanos LONGEST_WAIT = 100 * NANOS_PER_MS;
// A busy line is read in small batches rather than byte by byte; the batch
// is short enough that an XOFF still goes out within a byte or two.
constexpr Nanos READ_TICK = NANOS_PER_MS / 2;
constexpr std::int64_t READ_CHUNK = 4096;

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t powerCutAsked = 0;
int signalPipe[2] = {-1, -1};

void wake_run_loop() {
    int saved = errno;
    char byte = 0;
    (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

void on_stop_signal(int signal) {
    stopSignal = signal;
    wake_run_loop();
}

void on_power_cut_signal(int) {
    powerCutAsked = 1;
    wake_run_loop();
}

Nanos monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool install_signals() {
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &stop, nullptr);
    struct sigaction cut {};
    cut.sa_handler = on_power_cut_signal;
    sigemptyset(&cut.sa_mask);
    sigaction(SIGUSR1, &cut, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

struct Run {
    const Options& options;
    PtyLine line{};
    PlotterModel model{};
    LinePacer pacer{};
    int captureFd = -1;
    int strokesFd = -1;
    std::string outControl{};  ///< handshake bytes go out before any answer
    std::string outReplies{};
    bool connected = false;   ///< the current sender's first byte has come
    bool peerClosed = false;  ///< the master reported the hang-up
    bool finished = false;
};

void connection_ended(Run& run) {
    bool hadSender = run.connected;
    run.connected = false;
    run.peerClosed = false;
    set_line_idle(run.pacer);
    if (hadSender && run.options.once) {
        run.finished = true;
        return;
    }
    drop_pending_output(run.model);
    run.outControl.clear();
    run.outReplies.clear();
    if (!hold_slave(run.line)) {
        std::fprintf(stderr, "vplotter: cannot reopen the line: %s\n", std::strerror(errno));
        run.finished = true;
        return;
    }
    discard_slave_input(run.line);
}

void take_bytes(Run& run, const std::uint8_t* bytes, std::int64_t n, Nanos now) {
    if (!run.connected) {
        run.connected = true;
        run.model.stats.connections++;
        start_connection(run.model);
        release_slave(run.line);
    }
    if (run.captureFd >= 0 && !write_all(run.captureFd, reinterpret_cast<const char*>(bytes),
                                         static_cast<std::size_t>(n))) {
        std::fprintf(stderr, "vplotter: cannot write the capture: %s\n", std::strerror(errno));
        close(run.captureFd);
        run.captureFd = -1;
    }
    for (std::int64_t i = 0; i < n; ++i)
        receive_byte(run.model, bytes[i], arrival_time(run.pacer, now, i));
}

void read_line(Run& run, Nanos now) {
    std::int64_t most = READ_CHUNK;
    std::int64_t untilHangup = bytes_until_hangup(run.model);
    if (untilHangup >= 0)
        most = std::min(most, untilHangup);
    std::int64_t asked = bytes_due(run.pacer, now, most);
    if (asked <= 0)
        return;
    std::uint8_t bytes[READ_CHUNK];
    ssize_t got = read(run.line.master, bytes, static_cast<std::size_t>(asked));
    if (got > 0) {
        take_bytes(run, bytes, got, now);
        note_read(run.pacer, now, asked, got);
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        note_read(run.pacer, now, asked, 0);
        if (run.peerClosed)
            connection_ended(run);
    } else {
        // EIO (or end of file): every slave descriptor is closed and nothing
        // is left to read.
        connection_ended(run);
    }
}

// Written as the pen finishes each mark, straight to the file, so that a
// run that is killed leaves what it drew.
void write_strokes(Run& run) {
    std::vector<StrokeLogEntry> entries = take_stroke_log(run.model);
    if (run.strokesFd < 0 || entries.empty())
        return;
    std::string text;
    for (const StrokeLogEntry& entry : entries) text += stroke_log_line(entry);
    if (!write_all(run.strokesFd, text.data(), text.size())) {
        std::fprintf(stderr, "vplotter: cannot write the strokes: %s\n", std::strerror(errno));
        close(run.strokesFd);
        run.strokesFd = -1;
    }
}

void sync_lines(Run& run) {
    if (!run.model.linesChanged || run.options.modemLines.empty())
        return;
    run.model.linesChanged = false;
    if (!store_plotter_lines(run.options.modemLines, run.model.lineOn))
        std::fprintf(stderr, "vplotter: cannot update %s\n", run.options.modemLines.c_str());
}

bool write_some(int fd, std::string& pending) {
    while (!pending.empty()) {
        ssize_t n = write(fd, pending.data(), pending.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        pending.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

void send_output(Run& run, Nanos now) {
    run.outControl += take_control(run.model);
    run.outReplies += take_due_replies(run.model, now);
    if (run.line.master < 0)
        return;
    bool xoffPending = run.outControl.find(XOFF) != std::string::npos;
    Nanos writing = monotonic_now();
    bool ok = write_some(run.line.master, run.outControl);
    if (ok && xoffPending && run.outControl.find(XOFF) == std::string::npos)
        note_xoff_written(run.model, writing);
    if (ok && run.outControl.empty())
        ok = write_some(run.line.master, run.outReplies);
    if (!ok) {
        run.outControl.clear();
        run.outReplies.clear();
    }
}

void wait_for_work(Run& run, Nanos now) {
    Nanos wake = now + LONGEST_WAIT;
    auto consider = [&wake](Nanos t) {
        if (t >= 0 && t < wake)
            wake = t;
    };
    consider(next_model_event(run.model));
    bool readNow = run.peerClosed && !run.pacer.busy;
    if (run.pacer.busy)
        consider(std::max(run.pacer.nextSlot, now + READ_TICK));
    if (readNow)
        wake = now;

    short events = 0;
    if (!run.pacer.busy && !run.peerClosed)
        events |= POLLIN;
    if (!run.outControl.empty() || !run.outReplies.empty())
        events |= POLLOUT;
    // A closed peer keeps the master reporting POLLHUP, so it leaves the set.
    bool watchLine = events != 0 && !run.peerClosed;
    pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {watchLine ? run.line.master : -1, events, 0}};
    Nanos span = std::max<Nanos>(0, wake - now);
    timespec timeout{static_cast<time_t>(span / 1000000000), static_cast<long>(span % 1000000000)};
    if (ppoll(fds, 2, &timeout, nullptr) <= 0)
        return;
    if (fds[0].revents != 0) {
        char drained[16];
        while (read(signalPipe[0], drained, sizeof drained) > 0) {
        }
    }
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        if (run.connected) {
            run.peerClosed = true;
        } else {
            hold_slave(run.line);
        }
    }
}

std::string open_outputs(Run& run) {
    const Options& o = run.options;
    if (!o.capture.empty()) {
        run.captureFd = open(o.capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (run.captureFd < 0)
            return "cannot write " + o.capture + ": " + std::strerror(errno);
    }
    if (!o.modemLines.empty() && !create_modem_file(o.modemLines, run.model.lineOn))
        return "cannot write " + o.modemLines + ": " + std::strerror(errno);
    if (!o.strokes.empty()) {
        int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (o.strokesAppend ? O_APPEND : O_TRUNC);
        run.strokesFd = open(o.strokes.c_str(), mode, 0644);
        std::string header = stroke_log_header();
        if (run.strokesFd < 0 || !write_all(run.strokesFd, header.data(), header.size()))
            return "cannot write " + o.strokes + ": " + std::strerror(errno);
    }
    return {};
}

void write_outputs(Run& run) {
    const Options& o = run.options;
    finish_model(run.model);
    PlotterStats& stats = run.model.stats;
    stats.ended = monotonic_now();
    if (!o.modemLines.empty()) {
        int bits = read_modem_bits(o.modemLines);
        if (bits >= 0) {
            stats.finalDtr = (bits & TIOCM_DTR) != 0;
            stats.finalRts = (bits & TIOCM_RTS) != 0;
        }
    }
    if (run.captureFd >= 0)
        close(run.captureFd);
    run.captureFd = -1;
    write_strokes(run);
    if (run.strokesFd >= 0) {
        std::string end = stroke_log_end();
        if (!write_all(run.strokesFd, end.data(), end.size()))
            std::fprintf(stderr, "vplotter: cannot write the strokes: %s\n", std::strerror(errno));
        close(run.strokesFd);
        run.strokesFd = -1;
    }
    if (!o.stats.empty() && !write_file_whole(o.stats, stats_json(stats, o)))
        std::fprintf(stderr, "vplotter: cannot write %s: %s\n", o.stats.c_str(),
                     std::strerror(errno));
    if (!o.preview.empty())
        render_previews(o.preview, run.model.plotted, run.model.connectionStarts);
}

// Lets a script take the line's path from a command substitution: the parent
// ends once the path is printed, the plotter goes on with standard output
// closed.
void go_to_background() {
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "vplotter: cannot go to the background: %s\n", std::strerror(errno));
        return;
    }
    if (child > 0)
        _exit(0);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

void serve(Run& run) {
    while (stopSignal == 0 && !run.finished) {
        Nanos now = monotonic_now();
        read_line(run, now);
        if (run.model.hangupDue) {
            hang_up(run.line);
            run.model.stats.hungUp = true;
            break;
        }
        if (run.finished)
            break;
        if (powerCutAsked != 0) {
            powerCutAsked = 0;
            cut_power(run.model, now);
        }
        advance_model(run.model, now);
        write_strokes(run);
        sync_lines(run);
        send_output(run, now);
        wait_for_work(run, now);
    }
}

}  // namespace

int run_vplotter(const Options& options) {
    Run run{options};
    run.pacer = make_line_pacer(options.baud);
    start_model(run.model, options, monotonic_now(), !options.preview.empty(),
                !options.strokes.empty());
    std::string error = install_signals() ? open_pty_line(run.line) : "cannot set up signals";
    if (error.empty() && !options.link.empty())
        error = link_pty_line(run.line, options.link);
    if (error.empty())
        error = open_outputs(run);
    if (!error.empty()) {
        std::fprintf(stderr, "vplotter: %s\n", error.c_str());
        close_pty_line(run.line);
        return EXIT_SETUP_FAILED;
    }
    std::printf("%s\n", run.line.slavePath.c_str());
    std::fflush(stdout);
    if (options.background)
        go_to_background();
    serve(run);
    write_outputs(run);
    close_pty_line(run.line);
    return 0;
}

}  // namespace penspool::vplotter
