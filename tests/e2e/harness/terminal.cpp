#include "harness/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace penspool::e2e {

namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
constexpr std::chrono::milliseconds SLICE{20};

// What starts `command`: its streams from files where it names them, the
// rest as `unnamed`.
ChildLaunch spec_of(const Command& command, ChildStream unnamed) {
    ChildLaunch launch;
    launch.argv = command.argv;
    launch.environment = command.environment;
    auto stream = [unnamed](const std::string& path) {
        return path.empty() ? unnamed : ChildStream::FILE;
    };
    launch.input = stream(command.stdinPath);
    launch.output = stream(command.stdoutPath);
    launch.errors = stream(command.stderrPath);
    launch.inputPath = command.stdinPath;
    launch.outputPath = command.stdoutPath;
    launch.errorsPath = command.stderrPath;
    launch.workingDirectory = command.workingDirectory;
    launch.runAsUser = command.runAsUser;
    return launch;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int colour_index(const VTermColor& colour, bool isForeground) {
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return colour.indexed.idx;
    return -2;
}

bool same_look(const CellLook& a, const CellLook& b) {
    return a.text == b.text && a.foreground == b.foreground && a.background == b.background &&
           a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse;
}

ExitStatus status_from(int raw) {
    if (WIFEXITED(raw))
        return ExitStatus{true, WEXITSTATUS(raw)};
    if (WIFSIGNALED(raw))
        return ExitStatus{false, WTERMSIG(raw)};
    return ExitStatus{};
}

// Waits for `pid` to end, calling `between` while it runs; kills it at the
// deadline.
ExitStatus reap(pid_t pid, std::chrono::milliseconds deadline,
                const std::function<void()>& between) {
    std::optional<int> raw = reap_within(pid, deadline, between);
    return status_from(raw ? *raw : stop_child(pid, std::chrono::milliseconds(0), SIGKILL));
}

}  // namespace

std::string settings_of(int fd) {
    struct termios t = {};
    if (tcgetattr(fd, &t) != 0)
        return "";
    char piece[32];
    std::snprintf(piece, sizeof piece, "%x:%x:%x:%x", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
    std::string result = piece;
    for (cc_t c : t.c_cc) {
        std::snprintf(piece, sizeof piece, ":%x", c);
        result += piece;
    }
    return result;
}

Terminal::Terminal() {
    vterm_ = vterm_new(ROWS, COLUMNS);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, on_output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c = {};
        c.settermprop = [](VTermProp property, VTermValue* value, void* user) {
            return on_property(property, value, user);
        };
        c.damage = [](VTermRect rect, void* user) {
            return on_damage(rect.start_row, rect.end_row, rect.start_col, rect.end_col, user);
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

Terminal::~Terminal() {
    if (child_ > 0 && !status_)
        stop_child(child_, std::chrono::milliseconds(0), SIGKILL);
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
    vterm_free(vterm_);
}

int Terminal::on_property(int property, const void* value, void* user) {
    auto* self = static_cast<Terminal*>(user);
    const auto* v = static_cast<const VTermValue*>(value);
    if (property == VTERM_PROP_CURSORVISIBLE)
        self->cursorVisible_ = v->boolean != 0;
    if (property == VTERM_PROP_ALTSCREEN)
        self->alternateScreen_ = v->boolean != 0;
    return 1;
}

int Terminal::on_damage(int startRow, int endRow, int startColumn, int endColumn, void* user) {
    auto* self = static_cast<Terminal*>(user);
    for (Watch& w : self->watches_) {
        if (w.row < startRow || w.row >= endRow || w.column >= endColumn ||
            w.column + w.length <= startColumn) {
            continue;
        }
        FieldShot shot{self->text(w.row, w.column, w.length), self->cell(w.row, w.column)};
        if (w.looks.empty() || w.looks.back().text != shot.text ||
            !same_look(w.looks.back().look, shot.look)) {
            w.looks.push_back(std::move(shot));
        }
    }
    return 1;
}

int Terminal::watch(int row, int column, int length) {
    watches_.push_back(Watch{row, column, length, {}});
    Watch& w = watches_.back();
    w.looks.push_back(FieldShot{text(row, column, length), cell(row, column)});
    return static_cast<int>(watches_.size()) - 1;
}

const std::vector<FieldShot>& Terminal::looks(int watchNumber) const {
    return watches_.at(static_cast<std::size_t>(watchNumber)).looks;
}

bool Terminal::showed(int watchNumber, const std::string& wanted) const {
    for (const FieldShot& shot : looks(watchNumber)) {
        if (shot.text == wanted)
            return true;
    }
    return false;
}

void Terminal::on_output(const char* bytes, size_t length, void* user) {
    // The terminal's answers to the child's queries go back to the child.
    auto* self = static_cast<Terminal*>(user);
    if (self->master_ >= 0 && write(self->master_, bytes, length) < 0) {
        self->error_ = "cannot answer the child";
    }
}

bool Terminal::start(const Command& command) {
    struct winsize size = {};
    size.ws_row = ROWS;
    size.ws_col = COLUMNS;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    settingsBefore_ = settings_of(slave_);

    ChildLaunch launch = spec_of(command, ChildStream::INHERIT);
    launch.environment.try_emplace("TERM", "xterm-256color");
    // The parent keeps its copy of the slave, so reading the master never
    // fails while output is still being drained after the child ended.
    launch.terminal = slave_;
    Child child = start_child(launch);
    if (child.pid < 0) {
        error_ = child.failure;
        return false;
    }
    child_ = child.pid;
    return true;
}

void Terminal::pump(std::chrono::milliseconds wait) {
    struct pollfd input = {master_, POLLIN, 0};
    if (poll(&input, 1, static_cast<int>(wait.count())) <= 0)
        return;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        rawOutput_.append(buffer, static_cast<std::size_t>(n));
        vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
    }
}

bool Terminal::wait_for(const std::function<bool()>& condition,
                        std::chrono::milliseconds deadline) {
    Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        pump(SLICE);
        if (condition())
            return true;
        if (Clock::now() > end)
            return false;
    }
}

bool Terminal::wait_for_text(int row, int column, const std::string& wanted,
                             std::chrono::milliseconds deadline) {
    return wait_for([&] { return text(row, column, COLUMNS - column).starts_with(wanted); },
                    deadline);
}

void Terminal::send_keys(const std::string& keys) {
    std::size_t sent = 0;
    while (sent < keys.size()) {
        ssize_t n = write(master_, keys.data() + sent, keys.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else {
            pump(SLICE);
        }
    }
}

void Terminal::resize(int rows, int columns) {
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    vterm_set_size(vterm_, rows, columns);
    // The kernel tells the child's process group with SIGWINCH.
    ioctl(master_, TIOCSWINSZ, &size);
}

void Terminal::signal_child(int signal) {
    if (child_ > 0 && !status_)
        kill(child_, signal);
}

CellLook Terminal::cell(int row, int column) const {
    VTermScreenCell c = {};
    VTermPos position = {row, column};
    vterm_screen_get_cell(screen_, position, &c);
    CellLook look{};
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
        if (c.chars[i] == static_cast<std::uint32_t>(-1))
            break;  // right half of a wide one
        append_utf8(look.text, c.chars[i]);
    }
    look.foreground = colour_index(c.fg, true);
    look.background = colour_index(c.bg, false);
    look.bold = c.attrs.bold != 0;
    look.blink = c.attrs.blink != 0;
    look.reverse = c.attrs.reverse != 0;
    return look;
}

std::string Terminal::text(int row, int column, int length) const {
    std::string result;
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    if (row < 0 || row >= rows || column < 0)
        return result;
    for (int i = 0; i < length && column + i < columns; ++i) {
        VTermScreenCell c = {};
        vterm_screen_get_cell(screen_, VTermPos{row, column + i}, &c);
        if (c.chars[0] == static_cast<std::uint32_t>(-1))
            continue;
        std::string shown = cell(row, column + i).text;
        result += shown.empty() ? " " : shown;
    }
    return result;
}

std::string Terminal::row_text(int row) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    return text(row, 0, columns);
}

std::string Terminal::dump() const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string result;
    for (int row = 0; row < rows; ++row) result += row_text(row) + "\n";
    return result;
}

ExitStatus Terminal::wait_exit(std::chrono::milliseconds deadline) {
    if (status_)
        return *status_;
    status_ = reap(child_, deadline, [this] { pump(SLICE); });
    // Whatever is still in the pty belongs to the run.
    for (std::size_t before = ~std::size_t{0}; before != rawOutput_.size();) {
        before = rawOutput_.size();
        pump(SLICE);
    }
    return *status_;
}

std::string Terminal::terminal_settings() const {
    return settings_of(slave_);
}

PlainRun run_without_terminal(const Command& command, std::chrono::milliseconds deadline) {
    TempDir scratch;
    ChildLaunch launch = spec_of(command, ChildStream::FILE);
    launch.newSession = true;
    if (command.stdinPath.empty())
        launch.input = ChildStream::DEV_NULL;
    if (command.stdoutPath.empty())
        launch.outputPath = scratch.file("stdout");
    if (command.stderrPath.empty())
        launch.errorsPath = scratch.file("stderr");
    PlainRun run;
    Child child = start_child(launch);
    if (child.pid < 0)
        return run;
    run.status = reap(child.pid, deadline, {});
    run.output = read_file(scratch.file("stdout"));
    run.errors = read_file(scratch.file("stderr"));
    return run;
}

bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

std::string read_file(const std::string& path) {
    return file_text(path);
}

}  // namespace penspool::e2e
