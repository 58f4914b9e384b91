// The pieces of an end-to-end run against the virtual plotter: the plotter
// as a child process (its line, what it received, its statistics), the
// penspool command in a temporary directory with a clean environment, and
// what the cases share: their files and drawings, checks of the stream the
// plotter received and of the terminal given back, the processor time of a
// process, hashes, and the rows of the status screen.
//
// The plotter runs with --once, so after a sender has closed the line it
// reads whatever is still in the pty, writes its files and ends by itself;
// only a plotter that never had a sender is stopped with SIGTERM.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/terminal.h"

namespace penspool::e2e {

/// Where the programs under test are.
struct Tools {
    std::string penspool;
    std::string vplotter;
    std::string modemPreload;  ///< "" when the preload library is not built
};

#ifdef PENSPOOL_BINARY
/// The programs this test binary was built with.
inline Tools built_tools() {
    return Tools{PENSPOOL_BINARY, VPLOTTER_BINARY, MODEM_PRELOAD_LIBRARY};
}
#endif

/// The summary the plotter writes with --stats; -1 for a figure not found.
struct PlotterStats {
    bool valid = false;
    std::int64_t bytesReceived = -1;
    std::int64_t bytesLost = -1;
    std::int64_t xoffCount = -1;
    std::int64_t maxBytesAfterXoff = -1;
    std::int64_t repliesSent = -1;
    std::int64_t acknowledgementsSent = -1;
    std::int64_t bytesWhileCtsOrDsrOff = -1;
    std::int64_t connections = -1;
    std::int64_t bufferDiscards = -1;  ///< ESC ".K" obeyed
    std::int64_t bytesDiscarded = -1;
    std::int64_t ioError = -1;  ///< the I/O error still unread at the end
    std::string hungUp;         ///< "true" or "false"
    std::string finalDtr;       ///< "true", "false" or "null"
    std::string finalRts;       ///< "true", "false" or "null"
    std::string json;           ///< the whole file, for failure messages
};

/// Reads the figures out of the plotter's JSON summary.
PlotterStats parse_plotter_stats(const std::string& json);

/// The virtual plotter as a child process, its files in one directory.
class VirtualPlotter {
  public:
    VirtualPlotter(const Tools& tools, const std::string& directory);
    ~VirtualPlotter();
    VirtualPlotter(const VirtualPlotter&) = delete;
    VirtualPlotter& operator=(const VirtualPlotter&) = delete;

    /// Starts the plotter with `options` (on top of --once, --baud 0,
    /// --capture and --stats; --modem-lines too when `modemLines`) and reads its line's
    /// path; false with a reason in error() on failure.
    bool start(const std::vector<std::string>& options, bool modemLines = false);
    const std::string& error() const { return error_; }
    /// The path of the plotter's line (the pty slave).
    const std::string& line() const { return line_; }
    /// The modem-line state file, "" without --modem-lines.
    const std::string& modem_lines() const { return modemLines_; }
    /// Every byte received so far.
    std::string received() const;
    /// Waits until at least `count` bytes have been received.
    bool wait_received(std::size_t count,
                       std::chrono::milliseconds deadline = DEFAULT_DEADLINE) const;
    /// Waits until the received count has not moved for `quiet`.
    bool wait_quiet(std::chrono::milliseconds quiet,
                    std::chrono::milliseconds deadline = DEFAULT_DEADLINE) const;
    /// Sends `signal` to the plotter (SIGUSR1 cuts its power).
    void signal(int signal) const;
    /// Ends the plotter: with `senderCame` it is waited for (it ends by
    /// itself once the sender has closed the line), else it gets SIGTERM.
    /// Then the statistics are read; false when it did not end in time.
    bool finish(bool senderCame, std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
    /// The statistics, after finish().
    const PlotterStats& stats() const { return stats_; }

  private:
    Tools tools_;
    std::string directory_;
    std::string capture_;
    std::string statsPath_;
    std::string modemLines_;
    std::string line_;
    std::string error_;
    pid_t pid_ = -1;
    PlotterStats stats_;
};

/// The penspool command for `words`, run in `directory` against `plotter`
/// as COM2, with none of the user's PENSPOOL_OPT, DW_PLTR and DW_PLTFILES;
/// standard output and error go to files in the directory (see
/// spool_output_path). A sanitizer report ends the run with status 99 and
/// its text on standard error. With `modemLines` the preload library serves
/// the plotter's modem lines.
Command spool_command(const Tools& tools, const std::string& directory,
                      const VirtualPlotter& plotter, const std::vector<std::string>& words,
                      bool modemLines = false);
/// Lets `command` reach the plotter only under the device name `device`
/// (such as /dev/ttyS1): PENSPOOL_COM1 and PENSPOOL_COM2 are removed, and
/// the preload library opens the plotter's line for `device` and finds
/// every other /dev/ttyS device absent. The run takes its lock file for
/// `device` in `lockRoot`/run/lock (PENSPOOL_SYSROOT), never in the
/// machine's own lock directory, where another run of the tests or a real
/// port of that name would meet it.
void reach_plotter_as(Command& command, const Tools& tools, const VirtualPlotter& plotter,
                      const std::string& device, const std::string& lockRoot);
/// Has the preload library unplug the plotter's line under `command` once
/// `after` bytes were written to it: its writes, reads and ioctls then fail
/// with the error named `error` (EIO, ENXIO, ENODEV) and poll reports it
/// hung up.
void unplug_plotter_after(Command& command, const Tools& tools, const VirtualPlotter& plotter,
                          int after, const std::string& error);
/// `text` with every "{dir}" replaced by `directory`.
std::string with_directory(std::string text, const std::string& directory);
/// Where spool_command sends standard output ("out") or error ("err").
std::string spool_output_path(const std::string& directory, const std::string& stream);

/// The CPU time `pid` has used so far (user and system), or -1 s when it
/// cannot be read.
std::chrono::milliseconds cpu_time_of(pid_t pid);

/// A 64-bit FNV-1a hash of `bytes`.
std::uint64_t hash_of(const std::string& bytes);
/// The offset of the first byte where `a` and `b` differ (the shorter
/// length when one is a prefix of the other); npos when equal.
std::size_t first_difference(const std::string& a, const std::string& b);

/// A file a case writes into its directory.
struct PlotFile {
    std::string name;  ///< may lie in a subdirectory ("plots/stairs.plt"), made as needed
    std::string content;
};
/// Writes the plot files, and `config` as plotter.plt when it is not empty,
/// into `directory`; false when one cannot be written.
bool write_files(const std::string& directory, const std::vector<PlotFile>& files,
                 const std::string& config = "");
/// Adds a failure unless the plotter's statistics are valid, no byte was lost,
/// and no more than `mostAfterXoff` bytes came after any XOFF.
void expect_line_kept(const PlotterStats& stats, std::int64_t mostAfterXoff = 16);

/// Every byte value `rounds` times over, each round in another order, so
/// that every value also stands beside many others.
std::string every_byte_value(int rounds);
/// An HP-GL drawing of at least `size` bytes of pen moves to scattered points.
std::string long_hpgl(std::size_t size);
/// An HP-GL drawing of at least `size` bytes, with no directive in it.
std::string plain_plot(std::size_t size);
/// PostScript of at least `size` bytes: a file that is not HP-GL, whose
/// time left the status screen gives from the rate of its bytes.
std::string postscript_text(std::size_t size);
/// Every byte value once, 0 to 255, then plain_plot(`size`).
std::string plot_with_every_byte(std::size_t size);
/// The plot-origin directive with `parameters`: ESC "<PLOT ORIGIN ", them, ";".
std::string origin_directive(const std::string& parameters);

/// What the plotter must have received, judged on the bytes it did.
using StreamCheck = std::function<::testing::AssertionResult(const std::string&)>;
/// The questions of the buffer query: ESC .B (room), ESC .E (error), ESC .O
/// (status).
inline const std::string BUFFER_QUERIES[] = {"\033.B", "\033.E", "\033.O"};
/// What the plotter received with the buffer query's questions taken out.
std::string without_queries(std::string bytes);
/// Among the buffer query's questions (asked at least once), exactly `plot`.
StreamCheck plot_among_queries(std::string plot);
/// Exactly `expected`; a failure tells where the streams part.
StreamCheck exactly(std::string expected);
/// A part of `cut` that is neither empty nor whole, then `then` whole.
StreamCheck cut_then(std::string cut, std::string then);
/// A part of `cut` of at least `low` and at most `high` bytes, and nothing else.
StreamCheck part_of(std::string cut, std::size_t low, std::size_t high);

/// Whether the terminal came back as the run found it: the same settings,
/// the cursor shown and the user's own screen.
::testing::AssertionResult terminal_restored(const Terminal& terminal);

/// An 80-column row of the status screen showing `text` from `column`,
/// blank elsewhere.
std::string row_at(int column, const std::string& text);

}  // namespace penspool::e2e
