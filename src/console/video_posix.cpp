// The terminal backend of the video services: ncurses on /dev/tty.
//
// How it works:
// - The screen is an 80 x 25 grid of cells (byte and PC attribute) kept
//   here; drawing changes the grid and marks its row, and a flush renders the
//   marked rows into stdscr and refreshes once. Keys are read from stdscr
//   only. A resize redraws every row from the grid, so nothing is lost when
//   the terminal shrinks and grows again.
// - The terminal session starts on the first character drawn: newterm() on
//   /dev/tty (never on standard input or output), the alternate screen, raw
//   keys. Release (endwin) hands the user's own screen back; the next
//   character drawn takes the terminal again. Clearing and cursor calls
//   while the session is not running only change the grid, so clearing the
//   screen outside the status screen never wipes the user's screen.
// - Without /dev/tty, with an unknown TERM or a terminal that cannot place
//   the cursor, every operation does nothing and no key ever waits.
// - A terminal too small to show the screen down to the percentage (row 10,
//   columns 48 to 51) shows in its middle that it is too small, in the
//   longest of a few wordings that fits, until it grows again; the grid
//   keeps changing meanwhile.
// - A row is rendered byte by byte, except that a UTF-8 lead byte followed
//   in the next cells of the row by its continuation bytes is shown as the
//   one character they encode, in the lead cell's attribute; the rest of the
//   row moves left by the columns saved. A byte that is neither printable
//   ASCII nor part of such a sequence shows as "?".
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

// term.h names every terminfo capability as a macro; these two clash with
// ordinary words.
#undef columns
#undef lines

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <thread>

#include "console/video.h"
#include "support/process_exit.h"

namespace penspool {

namespace {

constexpr int ROWS = SCREEN_ROWS;
constexpr int COLUMNS = SCREEN_COLUMNS;
constexpr int KEY_QUEUE = 16;
/// The smallest terminal that shows the screen down to the percentage.
constexpr int SMALLEST_ROWS = 11;
constexpr int SMALLEST_COLUMNS = 52;
/// What a smaller one shows: the first of these that fits.
constexpr const char* TOO_SMALL_TEXTS[] = {"Window too small: 80x25 needed", "Too small: 80x25",
                                           "80x25"};
constexpr int ESCAPE_DELAY_MS = 25;

using Cell = ScreenCell;

struct TerminalState {
    bool probed = false;
    bool usable = false;
    int ttyFd = -1;
    struct termios saved = {};
    SCREEN* screen = nullptr;
    bool running = false;        ///< the status screen is showing
    bool tooSmallShown = false;  ///< the terminal shows that it is too small

    Cell cells[ROWS][COLUMNS];
    bool rowDirty[ROWS] = {};
    Cell shown[ROWS][COLUMNS];  ///< each row as last drawn, where rowShown says so
    bool rowShown[ROWS] = {};
    int cursorRow = 0;
    int cursorColumn = 0;
    CursorShape cursorShape = CursorShape::NORMAL;
    int shownCursor = -1;     ///< the curs_set value last given, -1 none yet
    int shownCursorRow = -1;  ///< where the cursor was last placed, -1 nowhere
    int shownCursorX = -1;

    short pairs[16][8] = {};  ///< colour pair of each foreground/background
    short nextPair = 1;

    std::uint16_t keys[KEY_QUEUE] = {};
    int keyCount = 0;

    char restore[256] = {};  ///< leaves the alternate screen, shows the cursor
    std::size_t restoreLength = 0;
    char showCursor[64] = {};  ///< shows the cursor
    std::size_t showCursorLength = 0;
};
TerminalState state;
volatile std::sig_atomic_t emergencyArmed = 0;

// PC colour numbers (blue = 1, red = 4) in curses order.
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool capability_present(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Opens /dev/tty and checks that TERM names a terminal that can place the
// cursor, once; nothing is written to the terminal here.
bool probe() {
    if (state.probed)
        return state.usable;
    state.probed = true;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        return false;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int error = 0;
    bool usable = tcgetattr(fd, &state.saved) == 0 && setupterm(term, fd, &error) == OK &&
                  capability_present("cup");
    if (cur_term != nullptr)
        del_curterm(cur_term);
    if (!usable) {
        close(fd);
        return false;
    }
    state.ttyFd = fd;
    state.usable = true;
    return true;
}

// ncurses shows characters beyond ASCII only in a locale that can encode
// them; a plain C locale is widened to UTF-8 for that.
void choose_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// tputs hands its output one byte at a time to a plain function; this is
// where the bytes go.
char* collectArea = nullptr;
std::size_t collectCapacity = 0;
std::size_t* collectLength = nullptr;

int collect_byte(int ch) {
    if (*collectLength < collectCapacity)
        collectArea[(*collectLength)++] = static_cast<char>(ch);
    return ch;
}

void collect_capabilities(std::initializer_list<const char*> names, char* area,
                          std::size_t capacity, std::size_t* length) {
    collectArea = area;
    collectCapacity = capacity;
    collectLength = length;
    *length = 0;
    for (const char* name : names) {
        if (capability_present(name))
            tputs(tigetstr(name), 1, collect_byte);
    }
}

// What an emergency restore writes is prepared now, because a signal handler
// may not ask the terminal database. The cursor is shown after leaving the
// alternate screen too, since some terminals bring back the cursor state
// saved on entering it, and the session may have entered it with the cursor
// hidden.
void prepare_restore_sequences() {
    collect_capabilities({"cnorm"}, state.showCursor, sizeof state.showCursor,
                         &state.showCursorLength);
    collect_capabilities({"sgr0", "rmkx", "rmcup", "cnorm"}, state.restore, sizeof state.restore,
                         &state.restoreLength);
}

// Writes all of `length` bytes to the terminal; async-signal-safe.
void write_to_terminal(const char* bytes, std::size_t length) {
    std::size_t written = 0;
    while (written < length) {
        ssize_t n = write(state.ttyFd, bytes + written, length - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

// Terminals that ignore the keypad mode send the cursor keys in their
// ANSI form; those are taken as the same keys.
void define_ansi_cursor_keys() {
    const struct {
        const char* sequence;
        int key;
    } keys[] = {
        {"\033[A", KEY_UP},   {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT},
        {"\033[D", KEY_LEFT}, {"\033[H", KEY_HOME}, {"\033[F", KEY_END},
    };
    for (const auto& k : keys) {
        if (key_defined(k.sequence) == 0)
            define_key(k.sequence, k.key);
    }
}

void release_terminal();

// Until its screen has once been left and taken again, ncurses cannot tell
// the program from a low-level terminfo user and writes its output out at
// every cursor move: a refresh that changes three places is four writes to
// the terminal. Leaving the screen and taking it again at once, before
// anything is drawn, makes each refresh one write.
void settle_output() {
    endwin();
    doupdate();
}

bool start_session() {
    if (state.running)
        return true;
    if (state.screen == nullptr) {
        if (!probe())
            return false;
        tcgetattr(state.ttyFd, &state.saved);
        choose_locale();
        std::FILE* out = fdopen(dup(state.ttyFd), "w");
        std::FILE* in = fdopen(dup(state.ttyFd), "r");
        if (out != nullptr && in != nullptr)
            state.screen = newterm(nullptr, out, in);
        if (state.screen == nullptr) {
            if (out != nullptr)
                std::fclose(out);
            if (in != nullptr)
                std::fclose(in);
            state.usable = false;
            return false;
        }
        set_term(state.screen);
        set_escdelay(ESCAPE_DELAY_MS);
        raw();
        noecho();
        nonl();
        nodelay(stdscr, TRUE);
        // Keys are read between refreshes; a refresh need not look for them.
        typeahead(-1);
        keypad(stdscr, TRUE);
        define_ansi_cursor_keys();
        scrollok(stdscr, FALSE);
        if (has_colors())
            start_color();
        prepare_restore_sequences();
        add_exit_cleanup(release_terminal);
        settle_output();
    }
    state.running = true;
    emergencyArmed = 1;
    return true;
}

attr_t attributes_of(std::uint8_t attribute, short* pair) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    attr_t attrs = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
    *pair = 0;
    if (!has_colors()) {
        if (background != 0)
            attrs |= A_REVERSE;
        if (foreground >= 8)
            attrs |= A_BOLD;
        return attrs;
    }
    short fg = CURSES_COLOUR[foreground & 7];
    if (foreground >= 8) {
        if (COLORS >= 16) {
            fg = static_cast<short>(fg + 8);
        } else {
            attrs |= A_BOLD;
        }
    }
    short& slot = state.pairs[foreground][background];
    if (slot == 0 && state.nextPair < COLOR_PAIRS) {
        init_pair(state.nextPair, fg, CURSES_COLOUR[background]);
        slot = state.nextPair++;
    }
    *pair = slot;
    return attrs;
}

// Decodes the UTF-8 sequence whose lead byte is at `column`: the character
// and the cells it takes, or '?' and 1 when there is none.
int decode_cell(const Cell* row, int column, wchar_t* character) {
    unsigned char lead = row[column].ch;
    *character = L'?';
    if (lead < 0x80) {
        if (lead >= 0x20 && lead < 0x7F)
            *character = lead;
        return 1;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || column + extra >= COLUMNS)
        return 1;
    std::uint32_t code = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = row[column + i].ch;
        if ((next & 0xC0) != 0x80)
            return 1;
        code = (code << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t LOWEST[4] = {0, 0x80, 0x800, 0x10000};
    if (code < LOWEST[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 1;
    *character = static_cast<wchar_t>(code);
    return extra + 1;
}

void put_character(int row, int x, wchar_t character, std::uint8_t attribute) {
    short pair = 0;
    attr_t attrs = attributes_of(attribute, &pair);
    wchar_t text[2] = {character, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, x, &cell);
}

// Lays a row out as it is shown; draws it when `draw` is set. Returns the
// terminal column at which cell `stopAt` is shown.
int lay_out_row(int row, int stopAt, bool draw) {
    const Cell* cells = state.cells[row];
    int limit = COLS < COLUMNS ? COLS : COLUMNS;
    int x = 0;
    int column = 0;
    while (column < COLUMNS && column < stopAt && x < limit) {
        wchar_t character = L'?';
        int used = decode_cell(cells, column, &character);
        int width = wcwidth(character);
        if (width < 1) {
            character = L'?';
            width = 1;
        }
        if (x + width > limit)
            break;
        if (draw)
            put_character(row, x, character, cells[column].attribute);
        x += width;
        column += used;
    }
    if (draw) {
        for (int blank = x; blank < limit; ++blank) {
            put_character(row, blank, L' ', cells[COLUMNS - 1].attribute);
        }
    }
    return x;
}

void mark_all_dirty() {
    for (bool& dirty : state.rowDirty) dirty = true;
    for (bool& kept : state.rowShown) kept = false;
    state.shownCursorRow = state.shownCursorX = -1;
    state.tooSmallShown = false;
}

bool terminal_too_small() {
    return LINES < SMALLEST_ROWS || COLS < SMALLEST_COLUMNS;
}

void show_too_small() {
    if (state.tooSmallShown)
        return;
    werase(stdscr);
    for (const char* text : TOO_SMALL_TEXTS) {
        int length = static_cast<int>(std::strlen(text));
        if (length <= COLS) {
            mvwaddstr(stdscr, LINES / 2, (COLS - length) / 2, text);
            break;
        }
    }
    wnoutrefresh(stdscr);
    doupdate();
    state.tooSmallShown = true;
}

// True when the row differs from what was last drawn of it, which it then
// becomes: rewriting a row with the same text (as each progress figure
// does) sends nothing to the terminal.
bool row_changed(int row) {
    const Cell* cells = state.cells[row];
    Cell* shown = state.shown[row];
    if (state.rowShown[row] && std::equal(cells, cells + COLUMNS, shown))
        return false;
    std::copy(cells, cells + COLUMNS, shown);
    state.rowShown[row] = true;
    return true;
}

void flush() {
    if (!state.running)
        return;
    if (terminal_too_small()) {
        show_too_small();
        return;
    }
    if (state.tooSmallShown) {
        werase(stdscr);
        mark_all_dirty();
    }
    bool changed = false;
    for (int row = 0; row < ROWS; ++row) {
        if (!state.rowDirty[row])
            continue;
        state.rowDirty[row] = false;
        if (!row_changed(row))
            continue;
        changed = true;
        if (row < LINES)
            lay_out_row(row, COLUMNS, true);
    }
    int visibility = state.cursorShape == CursorShape::HIDDEN ? 0 : 1;
    if (visibility != state.shownCursor) {
        curs_set(visibility);
        // A hidden cursor is left wherever the drawing ends: no move, and
        // no extra write to the terminal, at the end of each refresh.
        leaveok(stdscr, visibility == 0 ? TRUE : FALSE);
        state.shownCursor = visibility;
    }
    if (visibility != 0) {
        int x = lay_out_row(state.cursorRow, state.cursorColumn, false);
        if (state.cursorRow != state.shownCursorRow || x != state.shownCursorX) {
            state.shownCursorRow = state.cursorRow;
            state.shownCursorX = x;
            changed = true;
        }
    } else {
        // Moving a hidden cursor needs no refresh, and where it stands is
        // not known until it shows again: then it is placed.
        state.shownCursorRow = state.shownCursorX = -1;
    }
    if (!changed)
        return;
    if (visibility != 0 && state.shownCursorRow < LINES && state.shownCursorX < COLS)
        wmove(stdscr, state.shownCursorRow, state.shownCursorX);
    wnoutrefresh(stdscr);
    doupdate();
}

void redraw_after_resize() {
    werase(stdscr);
    clearok(curscr, TRUE);
    mark_all_dirty();
    flush();
}

// PC key codes: character keys give their character, function and cursor
// keys character 0 and their scan code; keys without a PC code give 0.
std::uint16_t pc_key_code(int key) {
    if (key >= 0 && key < 256)
        return static_cast<std::uint16_t>(key);
    if (key >= KEY_F(1) && key <= KEY_F(10)) {
        return static_cast<std::uint16_t>((0x3B + key - KEY_F(1)) << 8);
    }
    switch (key) {
        case KEY_F(11):
            return 0x8500;
        case KEY_F(12):
            return 0x8600;
        case KEY_UP:
            return 0x4800;
        case KEY_DOWN:
            return 0x5000;
        case KEY_LEFT:
            return 0x4B00;
        case KEY_RIGHT:
            return 0x4D00;
        case KEY_HOME:
            return 0x4700;
        case KEY_END:
            return 0x4F00;
        case KEY_PPAGE:
            return 0x4900;
        case KEY_NPAGE:
            return 0x5100;
        case KEY_IC:
            return 0x5200;
        case KEY_DC:
            return 0x5300;
        case KEY_B2:
            return 0x4C00;
        case KEY_BTAB:
            return 0x0F00;
        case KEY_BACKSPACE:
            return 0x0E08;
        case KEY_ENTER:
            return 0x1C0D;
        default:
            return 0;
    }
}

// Moves whatever the terminal has sent into the key queue, without waiting.
void take_input() {
    while (state.keyCount < KEY_QUEUE) {
        int key = wgetch(stdscr);
        if (key == ERR)
            return;
        if (key == KEY_RESIZE) {
            redraw_after_resize();
            continue;
        }
        std::uint16_t code = pc_key_code(key);
        if (code != 0)
            state.keys[state.keyCount++] = code;
    }
}

bool on_grid(int row, int column) {
    return row >= 0 && row < ROWS && column >= 0 && column < COLUMNS;
}

void put_cell(int row, int column, unsigned char ch, std::uint8_t attribute) {
    if (!on_grid(row, column) || !start_session())
        return;
    state.cells[row][column] = Cell{ch, attribute};
    state.rowDirty[row] = true;
}

void set_cursor(int row, int column) {
    if (!on_grid(row, column))
        return;
    state.cursorRow = row;
    state.cursorColumn = column;
}

void set_cursor_shape(CursorShape shape) {
    state.cursorShape = shape;
}

void clear_rect(int top, int left, int bottom, int right, std::uint8_t attribute) {
    for (int row = top < 0 ? 0 : top; row <= bottom && row < ROWS; ++row) {
        for (int column = left < 0 ? 0 : left; column <= right && column < COLUMNS; ++column) {
            state.cells[row][column] = Cell{' ', attribute};
        }
        state.rowDirty[row] = true;
    }
}

bool key_waiting() {
    if (!state.running)
        return false;
    take_input();
    return state.keyCount > 0;
}

std::uint16_t read_key() {
    if (!key_waiting())
        return 0;
    std::uint16_t code = state.keys[0];
    std::memmove(state.keys, state.keys + 1, sizeof state.keys[0] * --state.keyCount);
    return code;
}

void wait_for_key(int milliseconds) {
    if (!state.running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    if (key_waiting())
        return;
    struct pollfd input = {state.ttyFd, POLLIN, 0};
    poll(&input, 1, milliseconds);
}

void release_terminal() {
    if (!state.running)
        return;
    emergencyArmed = 0;
    state.running = false;
    state.keyCount = 0;
    endwin();
    write_to_terminal(state.showCursor, state.showCursorLength);
    tcsetattr(state.ttyFd, TCSADRAIN, &state.saved);
    // The next session draws every row again.
    mark_all_dirty();
}

const VideoServices TERMINAL_SERVICES = {
    .put_cell = put_cell,
    .set_cursor = set_cursor,
    .set_cursor_shape = set_cursor_shape,
    .clear_rect = clear_rect,
    .screen_size =
        [](int* rows, int* columns) {
            *rows = ROWS;
            *columns = COLUMNS;
        },
    .key_waiting = key_waiting,
    .read_key = read_key,
    .release = release_terminal,
    .flush = flush,
    .wait_for_key = wait_for_key,
    .has_screen = probe,
    .key_descriptor = [] { return state.running ? state.ttyFd : -1; },
};

}  // namespace

const VideoServices& terminal_video_services() {
    return TERMINAL_SERVICES;
}

void terminal_emergency_restore() {
    if (emergencyArmed == 0)
        return;
    emergencyArmed = 0;
    write_to_terminal(state.restore, state.restoreLength);
    tcsetattr(state.ttyFd, TCSANOW, &state.saved);
}

}  // namespace penspool
