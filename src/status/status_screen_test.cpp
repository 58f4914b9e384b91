#include "status/status_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/video.h"
#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "link/serial_kit.h"
#include "testing/manual_clock.h"
#include "testing/memory_screen.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"
#include "transmit/send_session.h"

namespace penspool {
namespace {

// The status screen's own operations, which the tests call as a send does.
const StatusDisplay& screen() {
    return status_screen_display();
}

// The send the screen shows, fresh for each test.
SendSession* shown = nullptr;

// The four modem lines the lamps show, and what row 13 looked like each
// time a line was read (the pause reads them while its prompt stands).
struct Lines {
    bool dtr = false;
    bool dsr = false;
    bool cts = false;
    bool cd = false;
    // Each lamp refresh asks for DTR once, so this counts the refreshes. The two vectors below
    // gain one entry at the same moment.
    int dtrQueries = 0;
    std::vector<std::string> row13SeenAtQuery;
    std::vector<int> row13AttributeSeenAtQuery;
};
// The kit's functions are lambdas without captures, so what they answer and record has to live at
// namespace scope.
Lines lines;

std::int16_t answer(bool on) {
    // On is -1 rather than 1, so a lamp that compared the answer with 1 instead of testing for
    // nonzero would stay unlit.
    return on ? -1 : 0;
}

// A kit that answers only the four line queries.
SerialKit line_kit() {
    SerialKit kit{};
    kit.dtr = [](void*, std::int16_t port, std::int16_t mode) -> std::int16_t {
        EXPECT_EQ(mode, 2) << "the lamps only ask for DTR";
        EXPECT_EQ(port, shown->settings.port);
        ++lines.dtrQueries;
        lines.row13SeenAtQuery.push_back(memory_row_text(13));
        lines.row13AttributeSeenAtQuery.push_back(memory_cell(13, 25).attribute);
        return answer(lines.dtr);
    };
    kit.cts = [](void*, std::int16_t) { return answer(lines.cts); };
    kit.dsr = [](void*, std::int16_t) { return answer(lines.dsr); };
    kit.cd = [](void*, std::int16_t) { return answer(lines.cd); };
    return kit;
}
const SerialKit LINE_KIT = line_kit();

// The time the screen reads, which moves only when a test moves it.
ManualClock* fakeClock = nullptr;
void set_time(double seconds) {
    fakeClock->now = std::llround(seconds * SECOND);
}
void pass(double seconds) {
    fakeClock->now += std::llround(seconds * SECOND);
}

// The defaults the command line builds, without a configuration file.
void use_default_settings() {
    PlotSettings& s = shown->settings;
    fill_builtin_defaults(s);
    s.configPath.assign("NONE");
}

// One element of the screen: its text at row, column in an attribute.
struct Element {
    int row;
    int column;
    std::string text;
    int attribute;
};

class StatusScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        lines = Lines{};
        previousScreen = &install_video_services(memory_video_services());
        previousKit = &install_serial_kit(LINE_KIT);
        session = SendSession{};
        shown = &session;
        fakeClock = &clock;
        set_time(100);
        use_default_settings();
        shown->file.currentPlotName.assign("/work/dr.000x");  // 13 characters
        shown->file.currentPlotName.append("1");              // 14
    }
    void TearDown() override {
        reset_program_state();
        install_video_services(*previousScreen);
        install_serial_kit(*previousKit);
    }

    // Every row holds exactly the elements given on it, in their attributes;
    // every other row is blank.
    static void expect_screen(const std::vector<Element>& elements) {
        // Whole rows are compared, so stray text anywhere on the screen fails. Elements are laid
        // over blanks in order, so they should not overlap and must begin inside the row.
        for (int row = 0; row < MEMORY_ROWS; ++row) {
            std::string expected(MEMORY_COLUMNS, ' ');
            for (const Element& e : elements) {
                if (e.row == row)
                    expected.replace(e.column, e.text.size(), e.text);
            }
            EXPECT_EQ(memory_row_text(row), expected) << "row " << row;
        }
        for (const Element& e : elements) {
            for (int i = 0; i < static_cast<int>(e.text.size()); ++i) {
                // Attributes are checked only under the given elements, not on blank cells. A
                // failed ASSERT leaves this helper, while the calling test goes on.
                ASSERT_EQ(memory_cell(e.row, e.column + i).attribute, e.attribute)
                    << "\"" << e.text << "\" at column " << e.column + i;
            }
        }
    }

    // The order matters to callers, which replace or drop elements by index: banner, label, path,
    // percentage, help, then the three settings lines. The sending line is centred from column 0:
    // the label has 15 characters and the framed path 16, so it starts at (80 - 31) / 2 = 24 and
    // the path at 39. The other lines are centred from column 1; the 35 characters of the
    // configuration line give 1 + 45 / 2 = 23.
    static std::vector<Element> default_screen() {
        return {
            {2, 22, "Draftsweaver  PENSPOOL  Version 5.0.0", 7},
            {7, 24, "  Sending file ", 7},
            {7, 39, "[/work/dr.000x1]", 14},
            {10, 29, "Percent complete :     ", 7},
            {13, 25, "- Press Q to abort, P to pause -", 14},
            {19, 23, "Plotter configuration file : [NONE]", 7},
            {20, 12, "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1", 7},
            {21, 24, "Handshake=Direct Control (CTS/RTS)", 7},
        };
    }

    const VideoServices* previousScreen = nullptr;
    const SerialKit* previousKit = nullptr;
    ManualClock clock;
    SendSession session;
};

TEST_F(StatusScreenTest, DefaultScreenPlacesEveryElement) {
    memory_screen().cells[0][0] = MemoryCell{'#', 0x4F};  // left from before
    screen().draw(nullptr, *shown);
    expect_screen(default_screen());
    EXPECT_EQ(memory_screen().cursorShape, CursorShape::HIDDEN);
}

TEST_F(StatusScreenTest, SettingsLinesFollowTheConfiguration) {
    struct Case {
        const char* name;
        void (*change)(PlotSettings&);
        Element config;
        Element port;
        Element handshake;
    };
    const Case cases[] = {
        {"even parity, 7 data bits, 2 stop bits, 38400",
         [](PlotSettings& s) {
             s.parity = 2;
             s.dataBits = 0;
             s.stopBits = 1;
             s.baudRate = 38400;
             s.configPath.assign("/etc/plotter.plt");
         },
         {19, 17, "Plotter configuration file : [/etc/plotter.plt]", 7},
         {20, 11, "Port=COM2:, Baud=38400, Parity=EVEN, Databits=7, Stopbits=2", 7},
         {21, 24, "Handshake=Direct Control (CTS/RTS)", 7}},
        {"odd parity, COM1, 57600, XON/XOFF without modem control, delay 50",
         [](PlotSettings& s) {
             s.port = 0;
             s.parity = 1;
             s.baudRate = 57600;
             s.handshake = 1;
             s.modemControl = 0;
             s.delay = 50;
         },
         {19, 23, "Plotter configuration file : [NONE]", 7},
         {20, 12, "Port=COM1:, Baud=57600, Parity=ODD, Databits=8, Stopbits=1", 7},
         {21, 17, "Handshake=XOFF/XON, No Modem Controls, Delay=50", 7}},
        {"ACK/NAK, a parity outside the table",
         [](PlotSettings& s) {
             s.handshake = 2;
             s.parity = 3;
         },
         {19, 23, "Plotter configuration file : [NONE]", 7},
         {20, 14, "Port=COM2:, Baud=9600, Parity=, Databits=8, Stopbits=1", 7},
         {21, 32, "Handshake=ACK/NAK", 7}},
        {"buffer query",
         [](PlotSettings& s) {
             s.handshake = 3;
             s.modemControl = 0;
         },
         {19, 23, "Plotter configuration file : [NONE]", 7},
         {20, 12, "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1", 7},
         {21, 20, "Handshake=Buffer query, No Modem Controls", 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_memory_screen();
        use_default_settings();
        c.change(shown->settings);
        screen().draw(nullptr, *shown);
        std::vector<Element> expected = default_screen();
        expected.resize(5);
        expected.insert(expected.end(), {c.config, c.port, c.handshake});
        expect_screen(expected);
    }
}

TEST_F(StatusScreenTest, ReplacedTextsAreCentredByTheirLength) {
    const ScopedTempDir directory("status");
    std::string path = directory.file("plotutil.rsc");
    std::ofstream(path) << "Direct Control (CTS/RTS)\nXOFF/XON\nACK/NAK\nPAUSED\nKeys: Q, "
                           "P\nBanner\n Sending \nDone: \n";
    load_messages_from(path.c_str());
    screen().draw(nullptr, *shown);
    std::vector<Element> expected = default_screen();
    expected[0] = {2, 38, "Banner", 7};
    expected[1] = {7, 27, " Sending ", 7};
    expected[2] = {7, 36, "[/work/dr.000x1]", 14};
    expected[3] = {10, 38, "Done: ", 7};
    expected[4] = {13, 36, "Keys: Q, P", 14};
    expect_screen(expected);
}

// Lines too long for the screen keep their start and lose their end: the
// sending line starts at column 0 once it is wider than 80 columns, and a
// composed line is cut to its 89-character buffer, of which the screen shows
// columns 1 to 79.
TEST_F(StatusScreenTest, LongLinesKeepTheirStartInView) {
    std::string longPath = "/plots/" + std::string(110, 'p');
    shown->file.currentPlotName.assign(longPath);
    shown->settings.configPath.assign(longPath);
    screen().draw(nullptr, *shown);

    std::string framed = "[" + longPath + "]";
    EXPECT_EQ(memory_text(7, 0, 15), "  Sending file ");
    EXPECT_EQ(memory_text(7, 15, 65), framed.substr(0, 65));
    EXPECT_EQ(memory_cell(7, 15).attribute, 14);
    EXPECT_EQ(memory_cell(7, 79).attribute, 14);

    std::string config = "Plotter configuration file : [" + longPath + "]";
    EXPECT_EQ(memory_text(19, 0, 80), " " + config.substr(0, 79));
}

TEST_F(StatusScreenTest, SendingLineStartsAtColumn0OnceItIsWiderThanTheScreen) {
    struct Case {
        int nameLength;
        int labelColumn;
    };
    // Label 15 + brackets 2: a 63-character name fills the 80 columns.
    const Case cases[] = {{14, 24}, {62, 0}, {63, 0}, {64, 0}, {65, 0}, {200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength);
        reset_memory_screen();
        shown->file.currentPlotName.assign(std::string(c.nameLength, 'n'));
        screen().draw(nullptr, *shown);
        EXPECT_EQ(memory_text(7, c.labelColumn, 16), "  Sending file [");
        EXPECT_EQ(memory_screen().offScreenCalls, 0);
    }
}

TEST_F(StatusScreenTest, ProgressShowsTheFigureOverTheWholeField) {
    struct Step {
        std::int32_t bytesSent;
        std::int32_t fileSize;
        const char* field;  // columns 47 to 51
    };
    const Step steps[] = {
        {0, 1000, " 0%  "},
        {500, 1000, " 50% "},
        {1000, 1000, " 100%"},
        {50, 1000, " 5%  "},  // a repeat pass starts low again
        {1'000'000'000, 2'000'000'000, " 50% "},
        {2'000'000'000, 2'000'000'000, " 100%"},
        {21'474'837, 21'474'837, " 100%"},
        {7, 2'147'483'647, " 0%  "},
    };
    screen().draw(nullptr, *shown);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.bytesSent) + " of " + std::to_string(s.fileSize));
        shown->file.bytesSent = s.bytesSent;
        shown->file.fileSize = s.fileSize;
        screen().progress(nullptr, *shown);
        EXPECT_EQ(memory_text(10, 29, 23), std::string("Percent complete :") + s.field);
        EXPECT_EQ(memory_cell(10, 48).attribute, 12);
        EXPECT_EQ(memory_text(10, 52, 28), std::string(28, ' '));
    }
}

// `text` centred as the screen centres its lines, on an otherwise blank row.
std::string centred_row(const std::string& text) {
    // Works out the start as the screen does, so 16 characters begin at 1 + (80 - 16) / 2 = 33.
    // The text may have at most 79 characters, or the row would grow past the screen's width.
    std::string row(MEMORY_COLUMNS, ' ');
    row.replace(1 + (80 - text.size()) / 2, text.size(), text);
    return row;
}

// Each operation of the screen shows on the terminal in one refresh, however
// many rows it redraws: the percentage, the time-left row and the lines
// around it, a held line, the plotter's row and the lamps.
TEST_F(StatusScreenTest, EachUpdateReachesTheTerminalInOneRefresh) {
    shown->file.fileSize = 32768;
    screen().draw(nullptr, *shown);
    EXPECT_EQ(memory_screen().flushes, 1) << "drawing the screen";
    struct Step {
        const char* name;
        void (*update)();
    };
    const Step steps[] = {
        {"progress with the time-left row", [] { screen().progress(nullptr, *shown); }},
        {"the lamps",
         [] {
             lines.cts = lines.dsr = lines.cd = lines.dtr = true;
             screen().lamps(nullptr, *shown);
         }},
        {"a line held for a second",
         [] {
             screen().lineHeld(nullptr, *shown);
             pass(1.5);
             screen().lineHeld(nullptr, *shown);
         }},
        {"the plotter's room",
         [] { screen().plotterReport(nullptr, *shown, PlotterReport::ROOM, 512); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        int before = memory_screen().flushes;
        step.update();
        EXPECT_EQ(memory_screen().flushes, before + 1);
    }
    EXPECT_EQ(memory_row_text(11), centred_row("0 of 32768 bytes, held by the plotter (XOFF)"));
}

// Under the percentage: the bytes sent of the total, and once the line has
// been held for a second what holds it, the modem lines (as the lamps show
// them) or else the plotter's XOFF; once the line moves on and the name
// has stood its second, the figures alone again.
TEST_F(StatusScreenTest, TimeLeftRowSaysWhatHoldsTheLine) {
    struct Case {
        const char* name;
        std::int16_t modemControl;
        bool cts;
        bool dsr;
        const char* held;
    };
    const std::vector<Case> cases = {
        {"no modem control", 0, false, false, "held by the plotter (XOFF)"},
        {"CTS off", 1, false, true, "waiting for CTS"},
        {"DSR off", 1, true, false, "waiting for DSR"},
        {"both on", 1, true, true, "held by the plotter (XOFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown->settings.modemControl = c.modemControl;
        lines.cts = c.cts;
        lines.dsr = c.dsr;
        shown->file.fileSize = 32768;
        shown->file.bytesSent = 0;
        screen().draw(nullptr, *shown);
        screen().progress(nullptr, *shown);
        EXPECT_EQ(memory_row_text(11), centred_row("0 of 32768 bytes"));
        screen().lamps(nullptr, *shown);
        screen().lineHeld(nullptr, *shown);
        pass(1.5);
        screen().lineHeld(nullptr, *shown);
        EXPECT_EQ(memory_row_text(11), centred_row(std::string("0 of 32768 bytes, ") + c.held));
        EXPECT_EQ(memory_cell(11, 40).attribute, 7);
        pass(1.5);
        shown->file.bytesSent = 80;
        screen().progress(nullptr, *shown);
        EXPECT_EQ(memory_row_text(11), centred_row("80 of 32768 bytes, 27 bytes/s, 20:11 left"));
    }
}

// One moment of a send, as the time-left row meets it: the file moved on to
// `sent` bytes, or the line refused bytes; and when `note` is given, what
// the row must then say beside the figures and the time left ("" nothing).
struct Moment {
    double at;  // seconds after the screen was drawn
    bool refused;
    std::int32_t sent;
    std::optional<std::string> note;
};
using Moments = std::vector<Moment>;

// The file moving on by `step` bytes each `every` seconds, from `from` to
// `to`, from `sent` bytes.
Moments moving(double from, double to, double every, std::int32_t sent, std::int32_t step) {
    Moments moments;
    for (double at = from; at <= to + 1e-9; at += every, sent += step)
        moments.push_back({at, false, sent, std::nullopt});
    return moments;
}

// The line refusing bytes every tenth of a second, as the kit's bounded
// waits do, from `from` to `to`.
Moments refusing(double from, double to) {
    Moments moments;
    for (double at = from; at <= to + 1e-9; at += 0.1)
        moments.push_back({at, true, 0, std::nullopt});
    return moments;
}

Moments operator+(Moments a, const Moments& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The time left stays on the row while the line is held; what holds it is
// named beside it once the line has not moved for a second (and for two of
// its steps on a slow line), and that name then stays for a second at
// least, so that the row does not flicker under XON/XOFF.
TEST_F(StatusScreenTest, TimeLeftRowNamesALongHoldBesideTheTimeLeft) {
    const std::string xoff = "held by the plotter (XOFF)";
    struct Case {
        const char* name;
        std::uint16_t baudRate;
        std::int16_t modemControl;
        bool cts;
        Moments moments;
    };
    const std::vector<Case> cases = {
        {"short holds under XON/XOFF, several a second", 9600, 0, true,
         moving(0, 2, 0.1, 0, 80) +
             [] {
                 Moments m;
                 for (int i = 0; i < 30; ++i) {
                     double at = 2.1 + 0.16 * i;
                     m.push_back({at, true, 0, ""});
                     m.push_back({at + 0.08, false, 1680 + 80 * i, ""});
                 }
                 return m;
             }()},
        {"a hold of three seconds", 9600, 0, true,
         moving(0, 2, 0.1, 0, 80) + refusing(2.05, 2.95) + Moments{{2.96, true, 0, ""}} +
             refusing(3.05, 4.95) + Moments{{4.96, true, 0, xoff}} +
             Moments{{5.0, false, 1680, ""}}},
        {"a hold that ends soon after it is named", 9600, 0, true,
         moving(0, 2, 0.1, 0, 80) + refusing(2.05, 3.05) + Moments{{3.06, true, 0, xoff}} +
             Moments{{3.3, false, 1680, xoff},
                     {3.6, false, 1760, xoff},
                     {4.0, false, 1840, xoff},
                     {4.1, false, 1920, ""}}},
        {"CTS off", 9600, 1, false,
         moving(0, 2, 0.1, 0, 80) + refusing(2.05, 3.05) +
             Moments{{3.06, true, 0, "waiting for CTS"}}},
        // 80 bytes take 2.7 s at 300 bits/s, and the kit may refuse between.
        {"a slow line's own pace", 300, 0, true,
         moving(0, 8.1, 2.7, 0, 80) + Moments{{9.6, true, 0, ""}, {10.7, false, 320, ""}} +
             refusing(10.8, 15.9) + Moments{{16.0, true, 0, ""}, {16.2, true, 0, xoff}}},
    };
    const std::regex figures(
        "^ *[0-9]+ of 8000 bytes, [0-9]+ bytes/s, [0-9]+:[0-9][0-9] left(.*?) *$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_time(100);
        shown->settings.baudRate = c.baudRate;
        shown->settings.modemControl = c.modemControl;
        lines.cts = c.cts;
        lines.dsr = true;
        shown->file.fileSize = 8000;
        shown->file.bytesSent = 0;
        screen().draw(nullptr, *shown);
        for (const Moment& m : c.moments) {
            set_time(100 + m.at);
            if (m.refused) {
                screen().lamps(nullptr, *shown);
                screen().lineHeld(nullptr, *shown);
            } else {
                shown->file.bytesSent = m.sent;
                screen().progress(nullptr, *shown);
            }
            if (!m.note)
                continue;
            SCOPED_TRACE("at " + std::to_string(m.at));
            std::string row = memory_row_text(11);
            std::smatch shown;
            ASSERT_TRUE(std::regex_match(row, shown, figures)) << "[" << row << "]";
            EXPECT_EQ(shown[1], m.note->empty() ? "" : ", " + *m.note) << row;
        }
    }
}

// Whatever the figures, the row keeps within the screen; where the name of
// the hold and the time left do not both fit, the name of the hold stays.
TEST_F(StatusScreenTest, TimeLeftRowFitsTheScreenWidth) {
    struct Case {
        std::int32_t size;
        std::string row;
    };
    const Case cases[] = {
        {32768, "16384 of 32768 bytes, 800 bytes/s, 0:21 left, held by the plotter (XOFF)"},
        {2'000'000'000, "1000000000 of 2000000000 bytes, held by the plotter (XOFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        set_time(100);
        shown->file.fileSize = c.size;
        shown->file.bytesSent = 0;
        screen().draw(nullptr, *shown);
        for (int step = 0; step <= 10; ++step) {
            set_time(100 + 0.5 * step);
            shown->file.bytesSent = c.size / 2 - 4000 + 400 * step;
            screen().progress(nullptr, *shown);
        }
        for (double at = 105.1; at <= 106.2; at += 0.1) {
            set_time(at);
            screen().lineHeld(nullptr, *shown);
        }
        EXPECT_EQ(memory_row_text(11), centred_row(c.row));
    }
}

// While paused the row says so, in place of the figures that stop; the
// pause counts as no time, so the rate afterwards is the one before it.
TEST_F(StatusScreenTest, TimeLeftRowSaysPausedAndThePauseCountsNoTime) {
    shown->file.fileSize = 8000;
    screen().draw(nullptr, *shown);
    for (int step = 0; step <= 8; ++step) {
        set_time(100 + 0.25 * step);
        shown->file.bytesSent = 200 * step;
        screen().progress(nullptr, *shown);
    }
    ASSERT_EQ(memory_row_text(11), centred_row("1600 of 8000 bytes, 800 bytes/s, 0:08 left"));
    // The lamps are read while the pause waits: a minute passes there.
    static std::vector<std::string> rowsWhilePaused;
    rowsWhilePaused.clear();
    static SerialKit pausingKit = LINE_KIT;
    pausingKit.dtr = [](void*, std::int16_t, std::int16_t) -> std::int16_t {
        rowsWhilePaused.push_back(memory_row_text(11));
        pass(60);
        return 0;
    };
    install_serial_kit(pausingKit);
    session.link.kit = KitInstance();
    push_key(0x4800);  // an arrow key: the pause goes on
    push_key('x');
    screen().pause(nullptr, *shown);
    install_serial_kit(LINE_KIT);
    ASSERT_FALSE(rowsWhilePaused.empty());
    EXPECT_EQ(rowsWhilePaused.back(), centred_row("1600 of 8000 bytes, paused"));
    pass(0.1);
    shown->file.bytesSent = 1680;
    screen().progress(nullptr, *shown);
    pass(0.2);
    shown->file.bytesSent = 1840;
    screen().progress(nullptr, *shown);
    EXPECT_EQ(memory_row_text(11), centred_row("1840 of 8000 bytes, 800 bytes/s, 0:08 left"));
}

// With no screen to show it, a wait of ten seconds is told once on standard
// error, and again once the line moves on: the line held off (by what the
// lamps show) or the plotter silent to the buffer query.
TEST_F(StatusScreenTest, LongWaitsWithoutAScreenAreToldOnStandardError) {
    enum What { REFUSED, SILENT, MOVED, ROOM };
    struct Event {
        double at;
        What what;
        std::optional<std::string> printed;  // what standard error holds by then
    };
    auto refused = [](double from, double to) {
        std::vector<Event> events;
        for (double at = from; at <= to + 1e-9; at += 0.1) events.push_back({at, REFUSED, {}});
        return events;
    };
    auto then = [](std::vector<Event> a, const std::vector<Event>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string xoff = "COM2: held by the plotter (XOFF)\n";
    const std::string again = "COM2: sending again\n";
    struct Case {
        const char* name;
        std::int16_t modemControl;
        bool cts;
        bool dsr;
        bool screen;
        std::optional<std::string> noticeAfter;  // PENSPOOL_WAIT_NOTICE
        std::vector<Event> events;
    };
    const std::vector<Case> cases = {
        {"XOFF", 0, true, true, false, std::nullopt,
         then(then(then(refused(0.05, 9.95), {{9.96, REFUSED, ""}}), refused(10.05, 12.0)),
              {{12.01, REFUSED, xoff}, {12.1, MOVED, xoff + again}})},
        {"CTS off", 1, false, true, false, std::nullopt,
         then(refused(0.05, 10.05), {{10.1, MOVED, "COM2: waiting for CTS\n" + again}})},
        {"DSR off", 1, true, false, false, std::nullopt,
         then(refused(0.05, 10.05), {{10.1, MOVED, "COM2: waiting for DSR\n" + again}})},
        {"a plotter that does not answer",
         0,
         true,
         true,
         false,
         std::nullopt,
         {{2, SILENT, ""},
          {4, SILENT, ""},
          {6, SILENT, ""},
          {8, SILENT, ""},
          {10, SILENT, "COM2: the plotter does not answer\n"},
          {12, SILENT, "COM2: the plotter does not answer\n"},
          {12.1, ROOM, "COM2: the plotter does not answer\nCOM2: the plotter answers again\n"}}},
        {"a screen shows the wait", 0, true, true, true, std::nullopt,
         then(refused(0.05, 12.0), {{12.1, MOVED, ""}, {14, SILENT, ""}})},
        {"the notice set to two seconds", 0, true, true, false, "2",
         then(refused(0.05, 1.95), {{1.96, REFUSED, ""}, {2.05, REFUSED, xoff}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable noticeAfter("PENSPOOL_WAIT_NOTICE", c.noticeAfter);
        memory_screen().hasScreen = c.screen;
        shown->settings.modemControl = c.modemControl;
        lines.cts = c.cts;
        lines.dsr = c.dsr;
        shown->file.fileSize = 8000;
        shown->file.bytesSent = 0;
        set_time(100);
        screen().draw(nullptr, *shown);
        screen().progress(nullptr, *shown);
        std::string printed;
        for (const Event& e : c.events) {
            set_time(100 + e.at);
            ::testing::internal::CaptureStderr();
            if (e.what == REFUSED) {
                screen().lamps(nullptr, *shown);
                screen().lineHeld(nullptr, *shown);
            } else if (e.what == SILENT) {
                screen().plotterReport(nullptr, *shown, PlotterReport::SILENT, 0);
            } else if (e.what == ROOM) {
                screen().plotterReport(nullptr, *shown, PlotterReport::ROOM, 512);
            } else {
                shown->file.bytesSent += 80;
                screen().progress(nullptr, *shown);
            }
            printed += ::testing::internal::GetCapturedStderr();
            if (e.printed) {
                EXPECT_EQ(printed, *e.printed) << "at " << e.at;
            }
        }
        screen().clear(nullptr, *shown);
    }
}

// The plotter's row, 16: its room while sending, what it still holds at the
// end (the time-left row then counting every byte sent), or its silence.
TEST_F(StatusScreenTest, PlotterRowShowsWhatThePlotterAnswered) {
    shown->file.fileSize = 2000;
    shown->file.bytesSent = 1920;
    screen().draw(nullptr, *shown);
    screen().plotterReport(nullptr, *shown, PlotterReport::ROOM, 1008);
    EXPECT_EQ(memory_row_text(16), centred_row("The plotter has room for 1008 bytes"));
    screen().plotterReport(nullptr, *shown, PlotterReport::SILENT, 0);
    EXPECT_EQ(memory_row_text(16), centred_row("The plotter does not answer"));
    screen().plotterReport(nullptr, *shown, PlotterReport::HOLDS, 700);
    EXPECT_EQ(memory_row_text(16), centred_row("The plotter still holds 700 bytes"));
    EXPECT_EQ(memory_row_text(11), centred_row("2000 of 2000 bytes"));
}

// With the buffer query the time left is the plotter's: while sending, the
// rest of the file and what the plotter still holds of it, at the rate it
// draws; once the last byte has gone, only what it still holds.
TEST_F(StatusScreenTest, BufferQueryTimeLeftCountsWhatThePlotterHasStillToDraw) {
    // A 1000-byte buffer that holds 800 while the plotter draws 200 bytes a
    // second, reported every half second.
    shown->file.fileSize = 4000;
    screen().draw(nullptr, *shown);
    screen().plotterReport(nullptr, *shown, PlotterReport::ROOM, 1000);
    screen().progress(nullptr, *shown);
    for (int step = 1; 800 + 100 * step < 4000; ++step) {
        pass(0.5);
        shown->file.bytesSent = 800 + 100 * step;
        screen().plotterReport(nullptr, *shown, PlotterReport::ROOM, 200);
        screen().progress(nullptr, *shown);
    }
    // 3100 of 4000 drawn: 900 to go, 4.5 s.
    EXPECT_EQ(memory_row_text(11), centred_row("3900 of 4000 bytes, 200 bytes/s, 0:05 left"));

    // The last bytes have gone, after a moment's XOFF: nothing holds the
    // line from then on. The send loop starts the file's count afresh and
    // the answer to the last question still comes in.
    screen().lineHeld(nullptr, *shown);
    shown->file.bytesSent = 0;
    screen().plotterReport(nullptr, *shown, PlotterReport::ROOM, 200);
    struct Moment {
        std::int32_t holds;
        const char* row;
    };
    const Moment moments[] = {
        {800, "4000 of 4000 bytes, 200 bytes/s, 0:04 left"},
        {700, "4000 of 4000 bytes, 200 bytes/s, 0:04 left"},
        {600, "4000 of 4000 bytes, 200 bytes/s, 0:03 left"},
        {100, "4000 of 4000 bytes, 200 bytes/s, 0:01 left"},
        {0, "4000 of 4000 bytes, 200 bytes/s, 0:00 left"},
    };
    std::int32_t before = 900;
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.holds);
        pass((before - m.holds) / 200.0);
        before = m.holds;
        screen().plotterReport(nullptr, *shown, PlotterReport::HOLDS, m.holds);
        EXPECT_EQ(memory_row_text(11), centred_row(m.row));
    }
}

TEST_F(StatusScreenTest, LampsShowTheLinesAndAreWrittenOnlyWhenTheyChange) {
    lines.dtr = true;
    screen().draw(nullptr, *shown);
    screen().lamps(nullptr, *shown);
    expect_screen([] {
        std::vector<Element> e = default_screen();
        e.insert(e.end(), {{23, 30, " DTR ", 112},
                           {23, 36, " DSR ", 7},
                           {23, 42, " CTS ", 7},
                           {23, 48, " CD ", 7}});
        return e;
    }());

    int written = memory_screen().cellsWritten;
    screen().lamps(nullptr, *shown);
    screen().lamps(nullptr, *shown);
    EXPECT_EQ(memory_screen().cellsWritten, written) << "nothing changed, nothing written";

    lines.cts = true;
    lines.dtr = false;
    screen().lamps(nullptr, *shown);
    EXPECT_EQ(memory_screen().cellsWritten, written + 10) << "two lamps changed";
    EXPECT_EQ(memory_cell(23, 30).attribute, 7);
    EXPECT_EQ(memory_cell(23, 42).attribute, 112);
    EXPECT_EQ(memory_cell(23, 36).attribute, 7);
}

TEST_F(StatusScreenTest, EveryDrawOfTheScreenDrawsAllFourLampsAgain) {
    for (int file = 1; file <= 3; ++file) {
        SCOPED_TRACE(file);
        screen().draw(nullptr, *shown);
        EXPECT_EQ(memory_text(23, 0, 80), std::string(80, ' '));
        int written = memory_screen().cellsWritten;
        screen().lamps(nullptr, *shown);
        EXPECT_EQ(memory_screen().cellsWritten, written + 19);
        EXPECT_EQ(memory_text(23, 30, 22), " DTR   DSR   CTS   CD ");
        screen().clear(nullptr, *shown);
    }
}

TEST_F(StatusScreenTest, PauseShowsItsPromptUntilACharacterKey) {
    screen().draw(nullptr, *shown);
    screen().lamps(nullptr, *shown);
    push_key(0x4800);  // Up arrow: character code 0
    push_key(0x3B00);  // F1
    push_key('Q');     // any character ends the pause, Q included
    push_key('z');
    lines.dtrQueries = 0;
    lines.row13SeenAtQuery.clear();
    lines.row13AttributeSeenAtQuery.clear();

    screen().pause(nullptr, *shown);

    ASSERT_GE(lines.dtrQueries, 2) << "lamps are refreshed while paused";
    EXPECT_EQ(lines.row13SeenAtQuery[0].substr(25, 32), "     - Paused, Press a Key -    ");
    EXPECT_EQ(lines.row13AttributeSeenAtQuery[0], 142);
    ASSERT_EQ(memory_screen().keys.size(), 1u) << "the pause takes the key that ends it";
    EXPECT_EQ(memory_screen().keys.front(), 'z');
    expect_screen([] {
        std::vector<Element> e = default_screen();
        e.insert(e.end(), {{23, 30, " DTR ", 7},
                           {23, 36, " DSR ", 7},
                           {23, 42, " CTS ", 7},
                           {23, 48, " CD ", 7}});
        return e;
    }());
}

TEST_F(StatusScreenTest, SmallPaperQuestionClearsTheMiddleAndWaitsForACharacter) {
    screen().draw(nullptr, *shown);
    push_key(0x5000);  // Down arrow is passed over
    push_key('y');
    EXPECT_EQ(screen().confirm_small_paper(nullptr, *shown), Answer::YES);
    EXPECT_TRUE(memory_screen().keys.empty());

    std::vector<Element> expected = default_screen();
    expected.erase(expected.begin() + 3, expected.begin() + 5);  // percent label, help line
    expected.push_back({13, 19, "Paper is too small, proceed anyway? [Y/N] : ", 7});
    expect_screen(expected);
    EXPECT_EQ(memory_screen().cursorShape, CursorShape::NORMAL);
    EXPECT_EQ(memory_screen().cursorRow, 13);
    EXPECT_EQ(memory_screen().cursorColumn, 63);
}

TEST_F(StatusScreenTest, SmallPaperAnswers) {
    struct Case {
        std::uint16_t key;
        Answer result;
    };
    const Case cases[] = {{0x1579, Answer::YES}, {'Y', Answer::YES},   {'n', Answer::NO},
                          {'N', Answer::NO},     {0x1C0D, Answer::NO}, {'q', Answer::NO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        push_key(c.key);
        EXPECT_EQ(screen().confirm_small_paper(nullptr, *shown), c.result);
    }
}

// With no terminal the question goes to standard output and the answer is
// one line of standard input.
class SmallPaperWithoutScreenTest : public StatusScreenTest {
  protected:
    Answer ask_with_input(const std::string& input) {
        const ScopedTempDir directory("paper");
        std::string path = directory.file("input");
        std::ofstream(path, std::ios::binary) << input;
        int saved = dup(0);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        dup2(fileno(file), 0);
        std::clearerr(stdin);
        ::testing::internal::CaptureStdout();
        Answer result = screen().confirm_small_paper(nullptr, *shown);
        printed = ::testing::internal::GetCapturedStdout();
        // What the read left unread must be the rest of the input.
        char rest[64] = {};
        leftover = std::fgets(rest, sizeof rest, stdin) != nullptr ? rest : "";
        dup2(saved, 0);
        close(saved);
        std::fclose(file);
        std::clearerr(stdin);
        return result;
    }
    std::string printed;
    std::string leftover;
};

TEST_F(SmallPaperWithoutScreenTest, AsksOnStandardOutputAndReadsOneLine) {
    memory_screen().hasScreen = false;
    struct Case {
        std::string input;
        Answer result;
        std::string leftover;
    };
    const Case cases[] = {
        {"y\n", Answer::YES, ""},
        {"Y\nnext\n", Answer::YES, "next\n"},
        {"yes please\n", Answer::YES, ""},
        {"y", Answer::YES, ""},  // a last line without its line end
        {"n\n", Answer::NO, ""},
        {"\n", Answer::NO, ""},  // an empty line is an answer
        {"", Answer::NONE, ""},  // the end of input is none
        {" y\n", Answer::NO, ""},
        {std::string(200, 'y') + "\nnext\n", Answer::YES, "next\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\"");
        EXPECT_EQ(ask_with_input(c.input), c.result);
        EXPECT_EQ(printed, "Paper is too small, proceed anyway? [Y/N] : \n");
        EXPECT_EQ(leftover, c.leftover);
    }
    EXPECT_EQ(memory_screen().cellsWritten, 0) << "nothing is drawn without a screen";
}

TEST_F(StatusScreenTest, ClearingTheScreenShowsTheCursorAndHandsTheTerminalBack) {
    screen().draw(nullptr, *shown);
    screen().lamps(nullptr, *shown);
    screen().clear(nullptr, *shown);
    expect_screen({});
    EXPECT_EQ(memory_screen().cursorShape, CursorShape::NORMAL);
    EXPECT_EQ(memory_screen().cursorRow, 0);
    EXPECT_EQ(memory_screen().cursorColumn, 0);
    EXPECT_EQ(memory_screen().releases, 1);
}

TEST_F(StatusScreenTest, ShowCentredStartsAtTheColumnWhenTheTextIsNotNarrower) {
    struct Case {
        std::int16_t width;
        std::int16_t column;
        std::string text;
        int start;
    };
    // Narrower text is centred: 3 characters in 10 columns from column 5 start at 5 + 7 / 2 = 8.
    // Text as wide as the field or wider starts at the column itself.
    const Case cases[] = {
        {80, 1, "abc", 39},
        {10, 5, "abc", 8},
        {10, 5, "abcdefghij", 5},
        {10, 5, "abcdefghijk", 5},
        {80, 1, std::string(80, 'w'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_memory_screen();
        show_centred(c.width, 4, c.column, 12, c.text.c_str());
        // Limits the comparison to what fits: 80 characters from column 1 lose their last one at
        // the right edge.
        std::string shown = c.text.substr(0, 80 - c.start);
        EXPECT_EQ(memory_text(4, c.start, static_cast<int>(shown.size())), shown);
        // The cell to the left must be blank, which shows that the text did not start too early.
        // Each case therefore needs a start of at least 1.
        EXPECT_EQ(memory_cell(4, c.start - 1).ch, ' ');
        EXPECT_EQ(memory_cell(4, c.start).attribute, 12);
    }
}

}  // namespace
}  // namespace penspool
