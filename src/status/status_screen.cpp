#include "status/status_screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/keywords.h"
#include "config/plotter_config.h"
#include "console/console.h"
#include "console/video.h"
#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "drawing/plotter_models.h"
#include "drawing/time_profile.h"
#include "link/serial_kit.h"
#include "status/time_left.h"
#include "support/clock.h"
#include "support/fixed_text.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

constexpr std::int16_t PLAIN = 7;
constexpr std::int16_t YELLOW = 14;
constexpr std::int16_t LIGHT_RED = 12;
constexpr std::int16_t LAMP_ON = 112;
constexpr std::int16_t BLINKING_YELLOW = 142;
constexpr std::int16_t SCREEN_WIDTH = 80;
constexpr std::uint8_t CTRL_C_KEY = 3;

constexpr std::int16_t BANNER_ROW = 2;
constexpr std::int16_t SENDING_ROW = 7;
constexpr std::int16_t FIGURES_ROW = 8;
constexpr std::int16_t PERCENT_ROW = 10;
constexpr std::int16_t PERCENT_COLUMN = 48;
constexpr std::int16_t TIME_LEFT_ROW = 11;
constexpr std::int16_t PLOTTER_ROW = 16;
constexpr std::int16_t HELP_ROW = 13;
constexpr std::int16_t NOTE_ROW = 15;
constexpr std::int16_t CONFIG_ROW = 19;
constexpr std::int16_t PORT_ROW = 20;
constexpr std::int16_t HANDSHAKE_ROW = 21;
constexpr std::int16_t LAMP_ROW = 23;

/// A lamp attribute that is neither off nor on: the lamp is not drawn yet.
constexpr std::int16_t NOT_DRAWN = -1;
/// How long one round of a key wait lasts before the lamps are looked at.
constexpr int KEY_WAIT_MS = 50;
/// The time-left and plotter rows change no more often than this, so the
/// figures can be read.
constexpr double ROW_UPDATE_SECONDS = 0.25;

struct Lamp {
    const char* label;
    std::int16_t column;
    std::int16_t (*line)(const KitInstance& kit, std::int16_t port);
};
const Lamp LAMPS[] = {
    {" DTR ", 30, [](const KitInstance& kit, std::int16_t port) { return kit_dtr(kit, port, 2); }},
    {" DSR ", 36, kit_dsr},
    {" CTS ", 42, kit_cts},
    {" CD ", 48, kit_cd},
};
constexpr int LAMP_COUNT = sizeof LAMPS / sizeof LAMPS[0];
constexpr int LAMP_DSR = 1;
constexpr int LAMP_CTS = 2;

/// A row that is redrawn now and then: when it last was, and what it showed.
struct ChangingRow {
    double drawnAt = -1;
    StatusLine shown;
};

/// The time-left row names what holds the line once it has not moved for
/// this long, and the name then stays at least this long, so that the row
/// does not flicker under XON/XOFF.
constexpr double HOLD_NAMED_AFTER = 1.0;
constexpr double HOLD_NAME_KEPT = 1.0;
/// With no screen to show a wait, standard error tells of one that has lasted
/// this long; the variable sets another time, in seconds, for tests and
/// diagnosis.
constexpr double WAIT_NOTICE_SECONDS = 10.0;
constexpr const char* WAIT_NOTICE_VARIABLE = "PENSPOOL_WAIT_NOTICE";
/// What the time-left row says beside the figures while the file is paused.
constexpr const char* PAUSED_NOTE = "paused";
/// The row's characters that the screen shows (from column 1).
constexpr std::size_t ROW_SHOWN = SCREEN_WIDTH - 1;

/// The wait that standard error has told of.
enum class ToldWait { NONE, LINE_HELD, PLOTTER_SILENT };

struct StatusScreenState {
    std::int16_t lampState[LAMP_COUNT] = {NOT_DRAWN, NOT_DRAWN, NOT_DRAWN, NOT_DRAWN};
    TransferClock clock;
    std::int32_t lastRate = 0;       ///< the last rate measured, for a moment without one
    int heldBy = 0;                  ///< the message saying what holds the line; 0 none
    bool lineRefused = false;        ///< the line refused bytes since it last moved
    double lineMovedAt = 0;          ///< when the file last moved on, or was drawn
    double holdNamedAt = -1;         ///< since when the row names the hold; -1 it does not
    bool paused = false;             ///< the user paused the file
    bool plotterSilent = false;      ///< the plotter did not answer since it was last heard
    double heardAt = 0;              ///< when the plotter last answered, or the file moved on
    ToldWait told = ToldWait::NONE;  ///< the wait standard error has told of
    std::int32_t lastStep = 0;       ///< the bytes of the file's last step
    std::int32_t plotterHolds = -1;  ///< bytes the plotter still draws after the last; -1 sending
    std::int32_t largestRoom = 0;    ///< the most room the plotter reported: its buffer's size
    /// With buffer query, the bytes the plotter had drawn when it last
    /// reported its room: those sent by then, less what it held (its size
    /// less that room); -1 without a report in this pass.
    std::int32_t drawn = -1;
    std::int32_t lastSent = 0;  ///< bytesSent at the last progress
    ChangingRow timeLeft;
    const char* timeLeftNote = nullptr;  ///< what the row last said beside the figures
    ChangingRow plotter;
    PlotterReport report = PlotterReport::ROOM;
    double fileStartedAt = 0;  ///< when the screen was drawn for the file
    double leftOut = 0;        ///< seconds of pauses and prompts since then
};
StatusScreenState state;
/// The send the screen shows: the one its last operation was called for.
const SendSession* shownSession = nullptr;

const SendSession& shown() {
    return *shownSession;
}

double seconds_now() {
    return seconds_of(monotonic_now());
}

void blank_row(std::int16_t screenRow) {
    char line[SCREEN_WIDTH + 1];
    std::memset(line, ' ', SCREEN_WIDTH);
    line[SCREEN_WIDTH] = '\0';
    write_text(screenRow, 0, line, PLAIN);
}

// Draws `text` centred as show_centred does, over the whole row, so that a
// shorter text leaves nothing of a longer one. A text that has not changed
// is not drawn again.
void show_row(ChangingRow& row, std::int16_t screenRow, const StatusLine& text) {
    if (row.drawnAt >= 0 && text.view() == row.shown.view())
        return;
    char line[SCREEN_WIDTH + 1];
    std::memset(line, ' ', SCREEN_WIDTH);
    line[SCREEN_WIDTH] = '\0';
    auto length = static_cast<std::int16_t>(text.size());
    std::int16_t start = length < SCREEN_WIDTH ? 1 + (SCREEN_WIDTH - length) / 2 : 1;
    std::memcpy(
        line + start, text.c_str(),
        static_cast<std::size_t>(length < SCREEN_WIDTH - start ? length : SCREEN_WIDTH - start));
    write_text(screenRow, 0, line, PLAIN);
    row.shown = text;
}

// Whether `row` may change now: once each ROW_UPDATE_SECONDS.
bool row_due(const ChangingRow& row, double now) {
    return row.drawnAt < 0 || now - row.drawnAt >= ROW_UPDATE_SECONDS;
}

// A slow line refuses bytes between its own steps, so it counts as held
// only once it has not moved for two steps' time on the line.
bool line_held_long(double now) {
    const PlotSettings& settings = shown().settings;
    double twoSteps = 2 * line_seconds(state.lastStep, settings.baudRate, settings.delay);
    double after = twoSteps > HOLD_NAMED_AFTER ? twoSteps : HOLD_NAMED_AFTER;
    return state.lineRefused && now - state.lineMovedAt >= after;
}

// The name of what holds the line, while the row is to show it; else null.
const char* hold_note(double now) {
    if (line_held_long(now)) {
        if (state.holdNamedAt < 0)
            state.holdNamedAt = now;
    } else if (state.holdNamedAt >= 0 && now - state.holdNamedAt >= HOLD_NAME_KEPT) {
        state.holdNamedAt = -1;
    }
    return state.holdNamedAt >= 0 ? message_text(state.heldBy) : nullptr;
}

double wait_notice_seconds() {
    const char* value = std::getenv(WAIT_NOTICE_VARIABLE);
    if (value == nullptr)
        return WAIT_NOTICE_SECONDS;
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    return end != value && *end == '\0' && seconds >= 0 ? seconds : WAIT_NOTICE_SECONDS;
}

// What standard error calls the hold: fixed texts, for scripts and logs.
const char* hold_notice() {
    switch (state.heldBy) {
        case MSG_WAITING_FOR_CTS:
            return "waiting for CTS";
        case MSG_WAITING_FOR_DSR:
            return "waiting for DSR";
        default:
            return "held by the plotter (XOFF)";
    }
}

void tell_on_standard_error(const char* text) {
    std::fprintf(stderr, "COM%d: %s\n", shown().settings.port + 1, text);
    std::fflush(stderr);
}

// Run with no screen (from a script or cron), a long wait would pass without
// a word, so standard error tells of it, once.
void tell_of_long_wait(double now) {
    if (state.told != ToldWait::NONE || video_has_screen())
        return;
    double after = wait_notice_seconds();
    if (line_held_long(now) && now - state.lineMovedAt >= after) {
        tell_on_standard_error(hold_notice());
        state.told = ToldWait::LINE_HELD;
    } else if (state.plotterSilent && now - state.heardAt >= after) {
        tell_on_standard_error("the plotter does not answer");
        state.told = ToldWait::PLOTTER_SILENT;
    }
}

// The plotter answered, or took bytes.
void plotter_heard(double now) {
    state.heardAt = now;
    state.plotterSilent = false;
    if (state.told == ToldWait::PLOTTER_SILENT) {
        tell_on_standard_error("the plotter answers again");
        state.told = ToldWait::NONE;
    }
}

// The file moved on a step.
void line_moved(double now) {
    state.lineRefused = false;
    state.lineMovedAt = now;
    plotter_heard(now);
    if (state.told == ToldWait::LINE_HELD) {
        tell_on_standard_error("sending again");
        state.told = ToldWait::NONE;
    }
}

// The bytes of the file the plotter has drawn: with buffer query what it
// reported, else those handed over less what its buffer holds.
std::int64_t bytes_drawn() {
    const PlotFileState& file = shown().file;
    if (state.plotterHolds >= 0)
        return file.fileSize - state.plotterHolds;
    if (state.drawn >= 0)
        return state.drawn;
    std::int64_t drawn = file.bytesSent - plotter_figures(shown().settings.model).bufferBytes;
    return drawn > 0 ? drawn : 0;
}

// With the drawing read before the file was sent, the time left is that of
// the drawing still to be drawn, corrected by the pace so far; for a file
// that is not HP-GL it is the `left` bytes at the `rate`.
std::int32_t time_left_seconds(std::int32_t left, std::int32_t rate, double now) {
    const DrawingPlan* plan = shown().drawing.get();
    if (plan == nullptr || plan->summary.language != PlotLanguage::HPGL)
        return seconds_left(left, rate);
    std::int64_t drawn = bytes_drawn();
    double elapsed = now - state.fileStartedAt - state.leftOut;
    double paced = paced_seconds_left(seconds_left(plan->time, drawn),
                                      seconds_drawn(plan->time, drawn), elapsed > 0 ? elapsed : 0);
    return static_cast<std::int32_t>(std::ceil(paced));
}

// Bytes sent of the total, then the rate and the time left, and beside them
// what holds the line or that the file is paused. With buffer query the
// progress is what the plotter has drawn, so the rate is the one it draws at
// and the time is the whole file's. Only a step of the file (`moved`) is a
// new figure for the rate; the figures change a few times a second, what
// stands beside them at once.
void show_time_left(bool moved) {
    double now = seconds_now();
    bool due = row_due(state.timeLeft, now);
    const PlotFileState& file = shown().file;
    bool finishing = state.plotterHolds >= 0;
    std::int32_t sent = finishing ? file.fileSize : file.bytesSent;
    std::int32_t done = finishing          ? file.fileSize - state.plotterHolds
                        : state.drawn >= 0 ? state.drawn
                                           : file.bytesSent;
    std::int32_t left = file.fileSize - done;
    if (moved && due)
        note_progress(state.clock, now, done);
    const char* note = state.paused ? PAUSED_NOTE : hold_note(now);
    if (!due && note == state.timeLeftNote)
        return;
    StatusLine text(render_message(MSG_BYTES_SENT, {long{sent}, long{file.fileSize}}));
    StatusLine figures;
    std::int32_t rate = transfer_rate(state.clock);
    if (rate > 0)
        state.lastRate = rate;
    else if (rate < 0)
        rate = state.lastRate;
    if (rate > 0 && !state.paused) {
        FixedText<16> time = format_duration(time_left_seconds(left, rate, now));
        figures = render_message(MSG_RATE_AND_TIME_LEFT, {long{rate}, time.c_str()});
    }
    StatusLine beside;
    if (note != nullptr) {
        beside.assign(", ");
        beside.append(note);
    }
    // Where not all fits, what holds the line is the news.
    if (note == nullptr || text.size() + figures.size() + beside.size() <= ROW_SHOWN)
        text.append(figures.view());
    text.append(beside.view());
    show_row(state.timeLeft, TIME_LEFT_ROW, text);
    state.timeLeft.drawnAt = now;
    state.timeLeftNote = note;
}

void show_sending_line() {
    StatusLine label(message_text(MSG_SENDING));
    StatusLine framed(format_message("[%s]", {shown().file.currentPlotName.c_str()}));
    auto labelLength = static_cast<std::int16_t>(label.size());
    auto framedLength = static_cast<std::int16_t>(framed.size());
    // A line wider than the screen starts at column 0 and is cut at the
    // right, so its start (the label and the head of the path) stays in view.
    auto start = static_cast<std::int16_t>((SCREEN_WIDTH - labelLength - framedLength) / 2);
    if (start < 0)
        start = 0;
    write_text(SENDING_ROW, start, label.c_str(), PLAIN);
    write_text(SENDING_ROW, static_cast<std::int16_t>(start + labelLength), framed.c_str(), YELLOW);
}

void show_settings_lines() {
    SettingsLines lines = compose_settings_lines(shown().settings);
    show_centred(SCREEN_WIDTH, CONFIG_ROW, 1, PLAIN, lines.config.c_str());
    show_centred(SCREEN_WIDTH, PORT_ROW, 1, PLAIN, lines.port.c_str());
    show_centred(SCREEN_WIDTH, HANDSHAKE_ROW, 1, PLAIN, lines.handshake.c_str());
}

// Waits for a key with a character code, keeping the lamps current; keys
// without one (function and cursor keys) are taken and passed over.
void show_screen_lamps();

std::uint16_t wait_for_character_key(bool refreshLamps) {
    for (;;) {
        std::uint16_t key = read_key_nowait();
        if ((key & 0xFF) != 0)
            return key;
        if (refreshLamps)
            show_screen_lamps();
        video_wait_for_key(KEY_WAIT_MS);
    }
}

}  // namespace

FixedText<10> parity_name(std::int16_t parity) {
    return FixedText<10>(name_of(PARITY_KEYWORDS, static_cast<std::int16_t>(parity + 1)));
}

const char* handshake_name(std::int16_t handshake) {
    // The buffer query came later: its name follows the older messages, so
    // resource files written for the first three keep their meaning.
    if (handshake == HANDSHAKE_BUFFER_QUERY)
        return message_text(MSG_HANDSHAKE_BUFFER_QUERY);
    if (handshake < HANDSHAKE_CTS_RTS || handshake > HANDSHAKE_ACK_NAK)
        return "";
    return message_text(MSG_HANDSHAKE_CTS_RTS + handshake);
}

SettingsLines compose_settings_lines(const PlotSettings& settings) {
    SettingsLines lines;
    lines.config = render_message(MSG_CONFIG_LINE, {settings.configPath.c_str()});
    FixedText<10> parity = parity_name(settings.parity);
    lines.port = render_message(MSG_PORT_LINE,
                                {settings.port + 1, unsigned{settings.baudRate}, parity.c_str(),
                                 settings.dataBits + 7, settings.stopBits + 1});
    lines.handshake = render_message(MSG_HANDSHAKE_LINE, {handshake_name(settings.handshake)});
    if (settings.modemControl == 0)
        lines.handshake.append(message_text(MSG_NO_MODEM));
    if (settings.delay != 0) {
        FixedText<80> delay(render_message(MSG_DELAY, {settings.delay}));
        lines.handshake.append(delay.view());
    }
    return lines;
}

void reset_status_screen() {
    state = StatusScreenState{};
}

void show_centred(std::int16_t width, std::int16_t row, std::int16_t column, std::int16_t attribute,
                  const char* text) {
    auto length = static_cast<std::int16_t>(std::strlen(text));
    std::int16_t start = column;
    if (length < width)
        start = static_cast<std::int16_t>(column + (width - length) / 2);
    write_text(row, start, text, attribute);
}

namespace {

// The pause is no part of the transfer: the rate and the waits leave it out.
void pause_on_screen() {
    double pausedAt = seconds_now();
    bool rowShown = state.timeLeft.drawnAt >= 0;
    {
        HeldDrawing held;
        show_centred(SCREEN_WIDTH, HELP_ROW, 1, BLINKING_YELLOW, message_text(MSG_PAUSED));
        state.paused = true;
        if (rowShown)
            show_time_left(false);
    }
    wait_for_character_key(true);
    double paused = seconds_now() - pausedAt;
    leave_out(state.clock, paused);
    state.leftOut += paused;
    state.lineMovedAt += paused;
    state.heardAt += paused;
    if (state.holdNamedAt >= 0)
        state.holdNamedAt += paused;
    HeldDrawing held;
    state.paused = false;
    show_centred(SCREEN_WIDTH, HELP_ROW, 1, YELLOW, message_text(MSG_HELP));
    if (rowShown)
        show_time_left(false);
}

// Each of the screen's operations below shows what it drew in one refresh
// of the terminal.
void draw_screen() {
    HeldDrawing held;
    clear_window(nullptr, PLAIN);
    hide_cursor();
    reset_status_screen();
    state.lineMovedAt = state.heardAt = seconds_now();
    show_centred(SCREEN_WIDTH, BANNER_ROW, 1, PLAIN, message_text(MSG_BANNER));
    show_sending_line();
    state.fileStartedAt = seconds_now();
    if (!shown().drawingFigures.empty()) {
        StatusLine figures(shown().drawingFigures.substr(0, ROW_SHOWN - 1));
        show_centred(SCREEN_WIDTH, FIGURES_ROW, 1, PLAIN, figures.c_str());
    }
    show_centred(SCREEN_WIDTH, PERCENT_ROW, 1, PLAIN, message_text(MSG_PERCENT));
    show_centred(SCREEN_WIDTH, HELP_ROW, 1, YELLOW, message_text(MSG_HELP));
    show_settings_lines();
}

void show_screen_progress() {
    HeldDrawing held;
    const PlotFileState& file = shown().file;
    if (file.fileSize <= 0)
        return;
    // 64-bit, so files past 21,474,836 bytes do not overflow the product.
    std::int64_t percent = std::int64_t{file.bytesSent} * 100 / file.fileSize;
    FixedText<16> figure(
        format_message("%d%%", {static_cast<int>(static_cast<std::int16_t>(percent))}));
    // The figure covers the whole field, so a shorter one left by a later
    // pass does not stand beside the tail of a longer one.
    while (figure.size() < 4) figure.append(" ");
    write_text(PERCENT_ROW, PERCENT_COLUMN, figure.c_str(), LIGHT_RED);
    // Fewer bytes than before: a long drawing's next frame, and the clock
    // starts afresh.
    if (file.bytesSent < state.lastSent) {
        state.clock = TransferClock{};
        state.drawn = -1;
    } else {
        state.lastStep = file.bytesSent - state.lastSent;
    }
    state.lastSent = file.bytesSent;
    line_moved(seconds_now());
    state.plotterHolds = -1;
    show_time_left(true);
}

// The kit does not say why it refused; the lamps, which the exchange has
// just refreshed, show whether the modem lines hold the line. Otherwise it
// is the plotter's XOFF (or, seldom, a driver that takes nothing).
void show_screen_line_held() {
    HeldDrawing held;
    int heldBy = MSG_HELD_BY_XOFF;
    if (shown().settings.modemControl != 0) {
        if (state.lampState[LAMP_CTS] == PLAIN)
            heldBy = MSG_WAITING_FOR_CTS;
        else if (state.lampState[LAMP_DSR] == PLAIN)
            heldBy = MSG_WAITING_FOR_DSR;
    }
    state.heldBy = heldBy;
    state.lineRefused = true;
    show_time_left(false);
    tell_of_long_wait(seconds_now());
}

void show_screen_plotter_report(PlotterReport report, std::int32_t bytes) {
    HeldDrawing held;
    double now = seconds_now();
    bool changed = report != state.report;
    state.report = report;
    if (report == PlotterReport::SILENT) {
        state.plotterSilent = true;
        tell_of_long_wait(now);
    } else {
        plotter_heard(now);
    }
    if (report == PlotterReport::ROOM) {
        if (bytes > state.largestRoom)
            state.largestRoom = bytes;
        std::int32_t drawn = shown().file.bytesSent - (state.largestRoom - bytes);
        state.drawn = drawn > 0 ? drawn : 0;
    }
    if (report == PlotterReport::HOLDS) {
        // Every byte has gone: nothing holds the line now.
        state.plotterHolds = bytes;
        state.lineRefused = false;
        show_time_left(true);
    }
    if (!changed && !row_due(state.plotter, now))
        return;
    int slot = report == PlotterReport::ROOM    ? MSG_PLOTTER_ROOM
               : report == PlotterReport::HOLDS ? MSG_PLOTTER_HOLDS
                                                : MSG_PLOTTER_SILENT;
    show_row(state.plotter, PLOTTER_ROW, StatusLine(render_message(slot, {long{bytes}})));
    state.plotter.drawnAt = now;
}

void show_screen_lamps() {
    HeldDrawing held;
    std::int16_t port = shown().settings.port;
    std::int16_t attributes[LAMP_COUNT];
    for (int i = 0; i < LAMP_COUNT; ++i) {
        attributes[i] = LAMPS[i].line(shown().link.kit, port) != 0 ? LAMP_ON : PLAIN;
    }
    for (int i = 0; i < LAMP_COUNT; ++i) {
        if (attributes[i] == state.lampState[i])
            continue;
        state.lampState[i] = attributes[i];
        write_text(LAMP_ROW, LAMPS[i].column, LAMPS[i].label, attributes[i]);
    }
}

Answer confirm_on_screen() {
    if (!video_has_screen())
        return ask_on_standard_streams(message_text(MSG_PAPER));
    TextWindow window{0, 8, 79, 15};
    clear_window(&window, PLAIN);
    normal_cursor();
    show_centred(SCREEN_WIDTH, HELP_ROW, 1, PLAIN, message_text(MSG_PAPER));
    std::uint16_t key = wait_for_character_key(false);
    return is_yes(key & 0xFF) ? Answer::YES : Answer::NO;
}

// The prompt stands on the help line while the user changes the pen; a key
// goes on, the abort keys stop the file. Like the pause, the wait is no
// part of the transfer. Without a screen the prompt goes to standard output
// and a line of standard input answers it, "q" stopping the file.
Answer pen_change_on_screen(const char* prompt) {
    if (!video_has_screen()) {
        std::fputs(prompt, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        char answer[80];
        if (std::fgets(answer, sizeof answer, stdin) == nullptr)
            return Answer::NONE;
        return answer[0] == 'q' || answer[0] == 'Q' ? Answer::NO : Answer::YES;
    }
    double askedAt = seconds_now();
    {
        HeldDrawing held;
        blank_row(HELP_ROW);
        show_centred(SCREEN_WIDTH, HELP_ROW, 1, BLINKING_YELLOW, prompt);
    }
    std::uint16_t key = wait_for_character_key(true);
    double waited = seconds_now() - askedAt;
    leave_out(state.clock, waited);
    state.leftOut += waited;
    state.lineMovedAt += waited;
    state.heardAt += waited;
    HeldDrawing held;
    blank_row(HELP_ROW);
    show_centred(SCREEN_WIDTH, HELP_ROW, 1, YELLOW, message_text(MSG_HELP));
    auto character = static_cast<std::uint8_t>(key & 0xFF);
    return character == 'q' || character == 'Q' || character == CTRL_C_KEY ? Answer::NO
                                                                           : Answer::YES;
}

void clear_screen() {
    clear_window(nullptr, PLAIN);
    normal_cursor();
    // The status screen lives apart from the user's own screen; handing the
    // terminal back keeps what is printed next in the user's scrollback.
    video_release();
}

// Each operation shows the session it is called for.
template <auto operation, typename... Args>
auto for_session(void*, const SendSession& session, Args... args) {
    shownSession = &session;
    return operation(args...);
}

const StatusDisplay STATUS_SCREEN = {
    .draw = for_session<draw_screen>,
    .progress = for_session<show_screen_progress>,
    .lamps = for_session<show_screen_lamps>,
    .lineHeld = for_session<show_screen_line_held>,
    .plotterReport = for_session<show_screen_plotter_report, PlotterReport, std::int32_t>,
    .pause = for_session<pause_on_screen>,
    .confirm_small_paper = for_session<confirm_on_screen>,
    .clear = for_session<clear_screen>,
    .penChange = for_session<pen_change_on_screen, const char*>,
    .context = nullptr,
};

}  // namespace

const StatusDisplay& status_screen_display() {
    return STATUS_SCREEN;
}

void show_screen_note(const char* text) {
    if (!video_has_screen()) {
        std::fprintf(stderr, "penspool: %s\n", text);
        std::fflush(stderr);
        return;
    }
    show_centred(SCREEN_WIDTH, NOTE_ROW, 1, YELLOW, text);
}

}  // namespace penspool
