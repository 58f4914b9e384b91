// One end-to-end case, as the suite, the fault and the network cases write
// them, and the one way to run it: its files written into a fresh directory,
// the virtual plotter started with its options (behind a ser2net of the
// case's own when it asks for a network port), the real penspool run in a
// terminal (or with none) with the case's words and environment and the
// case's own steps before and while it runs; then the checks every case
// shares: the exit status, the terminal given back, standard output and
// error, the bytes the plotter received, a line that lost nothing and took
// no more than the case's bound (16) after an XOFF, and the rows the status
// screen showed.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness/plotter_run.h"
#include "harness/terminal.h"
#include "testing/ser2net_server.h"

namespace penspool::e2e {

/// The fields of the status screen that every case watches.
struct Screen {
    explicit Screen(Terminal& terminal);
    /// The watch of a whole row (2, 7, 11, 13, 16, 19, 20 or 21); -1 for any other.
    int row(int row) const;
    int banner, sending, percent, timeLeft, help, plotter, config, port, handshake;
    int lamps[4];  ///< DTR, DSR, CTS, CD
};

/// Everything a case's steps can reach while penspool runs.
struct CaseRun {
    std::string dir;
    VirtualPlotter& plotter;
    Terminal& terminal;
    Screen& screen;
    Ser2netServer* server;  ///< the serial server COM2 reaches, nullptr for a local port
};

using Step = std::function<void(CaseRun&)>;

/// A row of the status screen as it must have stood: `text` from `column`.
/// A temporary directory's path is always 24 characters, so rows that show
/// one ({dir}) stand at known columns too.
struct Row {
    int row;
    int column;
    std::string text;
};

/// A file shown on the sending row, whose label starts at `column`.
struct Sent {
    std::string name;
    int column;
};

struct E2eCase {
    std::string name{};
    std::vector<PlotFile> files{};
    std::string config{};  ///< plotter.plt, "" for none
    std::vector<std::string> words{};
    std::vector<std::string> plotterOptions{};
    Step prepare{};  ///< before penspool starts
    Step during{};   ///< while it runs, with a terminal
    StreamCheck received{};
    int status = 0;
    std::string out{};  ///< standard output, {dir} for the directory
    std::string err{};  ///< standard error, {dir}, {line} (the plotter's) and {port} (the network
                        ///< server's) filled in
    bool errBegins = false;    ///< err is only how standard error begins
    std::vector<Sent> sent{};  ///< files shown on the sending row
    std::vector<Row> rows{};   ///< rows shown
    Step after{};
    bool modemLines = false;
    bool sends = true;     ///< false: the port is never written
    bool terminal = true;  ///< false: no controlling terminal at all
    std::string input{};   ///< standard input without a terminal
    /// Variables set or removed; {dir} in a value stands for the directory.
    std::map<std::string, std::optional<std::string>> environment{};
    std::string device{};  ///< "": COM2 is PENSPOOL_COM2; else only this device reaches the plotter
    /// "rfc2217" or "tcp": COM2 is a ser2net on 127.0.0.1 with that accepter,
    /// which bridges to the plotter's line (and, with `modemLines`, drives
    /// its modem lines); "": COM2 is the plotter's line itself.
    std::string network{};
    /// With `network`: the device's protocol when it is not the accepter's
    /// ("tcp" to a telnet accepter, "rfc2217" to a raw one or a silent server).
    std::string scheme{};
    /// With `network`: COM2 is a server on 127.0.0.1 that takes the
    /// connection and never says anything, in place of ser2net.
    bool silentServer = false;
    /// The most bytes that may come after any XOFF.
    std::int64_t mostAfterXoff = 16;
    int runAsUser = -1;  ///< >= 0 (when run as root): penspool runs as this user
    /// > 0: the plotter's line is unplugged once penspool has written this
    /// many bytes to it, and its calls then fail with `unplugErrno`.
    int unplugAfter = 0;
    std::string unplugErrno = "EIO";
};

void PrintTo(const E2eCase& c, std::ostream* out);

/// How a suite runs its cases.
struct CaseRules {
    Tools tools;                         ///< the programs under test
    std::chrono::milliseconds deadline;  ///< for penspool's whole run
    /// What the suite checks of every case beyond the shared checks, before
    /// the case's own `after`.
    std::function<void(const E2eCase&, CaseRun&)> check{};
};

/// `text` with every "{line}" replaced by the plotter's line.
std::string with_line(std::string text, const VirtualPlotter& plotter);
/// Runs `c` and checks it as said above.
void run_case(const E2eCase& c, const CaseRules& rules);

/// Whether lamp `lamp` (0 DTR, 1 DSR, 2 CTS, 3 CD) was ever drawn lit (`on`)
/// or dark.
bool lamp_showed(const CaseRun& run, int lamp, bool on);
/// Whether watched row `row` ever showed `text` from `column`, blank elsewhere.
bool row_showed(const CaseRun& run, int row, int column, const std::string& text);

}  // namespace penspool::e2e
