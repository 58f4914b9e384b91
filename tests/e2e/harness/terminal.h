// A pseudo-terminal with libvterm as its screen, for tests that run a real
// program the way a user does. The harness opens an 80 x 25 pty, starts the
// command on it as its controlling terminal (TERM=xterm-256color unless the
// test says otherwise), feeds everything the command writes into libvterm and
// lets the test read back characters, colours and attributes per cell, send
// keys, wait for a screen condition with a deadline, and compare the pty's
// terminal settings before and after the run.
//
// A command can also be run with no terminal at all: in a new session
// without a controlling terminal, standard input from a file and standard
// output and error collected.
//
// A watched field keeps every look it had while the child ran, taken from
// libvterm's damage reports cell by cell, so a screen that was shown and
// cleared again within one read of the pty is still seen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

struct VTerm;
struct VTermScreen;

namespace penspool::e2e {

using Clock = std::chrono::steady_clock;
/// How long a test waits for a condition before it gives up.
constexpr std::chrono::milliseconds DEFAULT_DEADLINE = CHILD_DEADLINE;

/// What to run and how.
struct Command {
    std::vector<std::string> argv;  ///< program path first
    /// Variables set (a value) or removed (nullopt) on top of the harness's
    /// own environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::string workingDirectory;  ///< empty: the harness's own
    std::string stdinPath;         ///< empty: the terminal (or /dev/null without one)
    std::string stdoutPath;        ///< empty: the terminal (or collected without one)
    std::string stderrPath{};      ///< empty: the terminal (or collected without one)
    int runAsUser = -1;            ///< >= 0 (when started as root): this user and group id
};

/// What one cell of the screen shows.
struct CellLook {
    std::string text;  ///< the character as UTF-8, "" for an empty cell
    int foreground;    ///< palette index, -1 for the default colour
    int background;    ///< palette index, -1 for the default colour
    bool bold;
    bool blink;
    bool reverse;
};

/// One look of a watched field: its characters and its first cell.
struct FieldShot {
    std::string text;
    CellLook look;
};

/// How a child ended.
struct ExitStatus {
    bool exited = false;  ///< false: killed by a signal, or still running at the deadline
    int code = -1;        ///< exit code, or the signal number when !exited
};

/// A running command on a pty read back through libvterm.
class Terminal {
  public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// Starts `command` on the pty; false (with a reason in error()) on failure.
    bool start(const Command& command);
    /// Why start failed.
    const std::string& error() const { return error_; }

    /// Feeds what the child wrote so far into the screen, waiting up to
    /// `wait` for the first bytes.
    void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    /// Pumps until `condition` holds or the deadline passes; the result.
    bool wait_for(const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
    /// Waits until `text` stands at row, column.
    bool wait_for_text(int row, int column, const std::string& text,
                       std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
    /// Writes `keys` to the terminal as if typed.
    void send_keys(const std::string& keys);
    /// The child's process id, -1 before start.
    pid_t pid() const { return child_; }

    /// Starts keeping the looks of the `length` cells from row, column; the
    /// watch's number.
    int watch(int row, int column, int length);
    /// Every look the watched field had, in order, repeats dropped.
    const std::vector<FieldShot>& looks(int watchNumber) const;
    /// Whether the watched field ever showed exactly `text`.
    bool showed(int watchNumber, const std::string& text) const;
    /// Gives the terminal a new size, as a user resizing the window does.
    void resize(int rows, int columns);
    /// Sends `signal` to the child.
    void signal_child(int signal);

    /// The characters of `length` cells from row, column (a blank for empty).
    std::string text(int row, int column, int length) const;
    /// The characters of a row, as wide as the terminal is.
    std::string row_text(int row) const;
    /// The whole screen, one line per row, for failure messages.
    std::string dump() const;
    /// What the cell at row, column shows.
    CellLook cell(int row, int column) const;
    /// Whether the cursor is visible and the alternate screen is in use.
    bool cursor_visible() const { return cursorVisible_; }
    bool alternate_screen() const { return alternateScreen_; }
    /// Everything the child wrote on the terminal so far.
    const std::string& raw_output() const { return rawOutput_; }

    /// Waits for the child to end, pumping its output; kills it at the deadline.
    ExitStatus wait_exit(std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
    /// The pty's settings in the form of `stty -g`.
    std::string terminal_settings() const;
    /// The settings taken just before the child started.
    const std::string& settings_before() const { return settingsBefore_; }

  private:
    struct Watch {
        int row;
        int column;
        int length;
        std::vector<FieldShot> looks;
    };
    static int on_property(int property, const void* value, void* user);
    static int on_damage(int startRow, int endRow, int startColumn, int endColumn, void* user);
    static void on_output(const char* bytes, size_t length, void* user);

    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    std::optional<ExitStatus> status_;
    bool cursorVisible_ = true;
    bool alternateScreen_ = false;
    std::string rawOutput_;
    std::string settingsBefore_;
    std::string error_;
    std::vector<Watch> watches_;
};

/// What a run without a terminal gave.
struct PlainRun {
    ExitStatus status;
    std::string output;  ///< standard output (unless the command sent it to a file)
    std::string errors;  ///< standard error
};

/// Runs `command` in a new session with no controlling terminal; standard
/// input from command.stdinPath or /dev/null.
PlainRun run_without_terminal(const Command& command,
                              std::chrono::milliseconds deadline = DEFAULT_DEADLINE);

/// The `stty -g` form of the settings of terminal `fd`, or "" when it is none.
std::string settings_of(int fd);

/// A fresh directory /tmp/penspool-e2e-XXXXXX, removed by the destructor.
/// Not under $TMPDIR: its path is always 24 characters long, so a
/// status-screen row that shows a path in it stands at columns a test can
/// write down.
struct TempDir : ScopedTempDir {
    TempDir() : ScopedTempDir("e2e", "/tmp") {}
};

/// Writes `content` to `path`; false on failure.
bool write_file(const std::string& path, const std::string& content);
/// The whole content of `path`, "" when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace penspool::e2e
