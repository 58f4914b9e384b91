// The status screen of the real program in a real terminal, against the
// virtual plotter: what it shows and in which colours, the pause, resizing,
// the user's terminal coming back as it was on every way out, and terminals
// that cannot show the screen at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "harness/plotter_run.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

// A plot file long enough to keep the screen up for a while at 9600 baud.
std::string long_plot() {
    std::string plot = "IN;SP1;";
    while (plot.size() < 30000) plot += "PU100,100;PD2000,100,2000,2000,100,2000,100,100;\n";
    return plot + "SP0;";
}

class StatusScreenE2eTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }

    // The command for `words` against a plotter started for it with
    // `options` (and modem lines): the plotter takes one run.
    Command penspool(const std::vector<std::string>& words,
                     const std::vector<std::string>& options = {}, bool modemLines = false) {
        plotter = std::make_unique<VirtualPlotter>(tools, dir.path);
        if (!plotter->start(options, modemLines))
            ADD_FAILURE() << plotter->error();
        return spool_command(tools, dir.path, *plotter, words, modemLines);
    }

    // Waits for the run to end and checks that it ended as `expected` (an
    // exit code, or the signal that killed it), with nothing on standard
    // error, where a sanitizer report would stand (and end the run with 99),
    // and with the terminal given back.
    void expect_ended(Terminal& terminal, ExitStatus expected) {
        ExitStatus status = terminal.wait_exit();
        EXPECT_EQ(status.exited, expected.exited) << terminal.dump();
        EXPECT_EQ(status.code, expected.code);
        EXPECT_EQ(read_file(spool_output_path(dir.path, "err")), "");
        EXPECT_TRUE(terminal_restored(terminal));
    }

    // The figures of the time-left row as it first shows them for a file of
    // `size` bytes; sent -1 when it never did.
    struct TimeLeftFigures {
        long sent = -1;
        long rate = -1;
        long left = -1;  ///< seconds
        std::string row;
    };
    static TimeLeftFigures first_time_left(Terminal& terminal, std::size_t size) {
        const std::regex shape(" *([0-9]+) of " + std::to_string(size) +
                               " bytes, ([0-9]+) bytes/s, ([0-9]+):([0-9][0-9]) left *");
        std::smatch figures;
        TimeLeftFigures shown;
        if (!terminal.wait_for([&] {
                shown.row = terminal.row_text(11);
                return std::regex_match(shown.row, figures, shape);
            })) {
            ADD_FAILURE() << terminal.dump();
            return shown;
        }
        shown.sent = std::stol(figures[1]);
        shown.rate = std::stol(figures[2]);
        shown.left = std::stol(figures[3]) * 60 + std::stol(figures[4]);
        return shown;
    }

    static void expect_look(const Terminal& terminal, int row, int column, int foreground,
                            int background, bool blink) {
        CellLook look = terminal.cell(row, column);
        EXPECT_EQ(look.foreground, foreground) << "foreground at " << row << "," << column;
        EXPECT_EQ(look.background, background) << "background at " << row << "," << column;
        EXPECT_EQ(look.blink, blink) << "blink at " << row << "," << column;
    }

    Tools tools = built_tools();
    TempDir dir;
    std::unique_ptr<VirtualPlotter> plotter;
};

TEST_F(StatusScreenE2eTest, ShowsEveryElementInItsColoursAndPauses) {
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), long_plot()));
    Terminal terminal;
    ASSERT_TRUE(terminal.start(penspool({"drawing.plt"}))) << terminal.error();
    ASSERT_TRUE(terminal.wait_for_text(23, 48, " CD ")) << terminal.dump();
    ASSERT_TRUE(terminal.wait_for([&] {
        return terminal.text(10, 48, 4).find('%') != std::string::npos;
    })) << terminal.dump();
    EXPECT_TRUE(terminal.alternate_screen());
    EXPECT_FALSE(terminal.cursor_visible());

    struct Element {
        int row;
        int column;
        std::string text;
        int foreground;
        int background;
    };
    // The file's path is 36 characters, 38 with its brackets.
    const Element elements[] = {
        {2, 22, "Draftsweaver  PENSPOOL  Version 5.0.0", 7, 0},
        {7, 13, "  Sending file ", 7, 0},
        {7, 28, "[" + dir.file("drawing.plt") + "]", 11, 0},
        {10, 29, "Percent complete :", 7, 0},
        {13, 25, "- Press Q to abort, P to pause -", 11, 0},
        {19, 23, "Plotter configuration file : [NONE]", 7, 0},
        {20, 12, "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1", 7, 0},
        {21, 24, "Handshake=Direct Control (CTS/RTS)", 7, 0},
        // A pty has no modem lines, so every lamp is on.
        {23, 30, " DTR ", 0, 7},
        {23, 36, " DSR ", 0, 7},
        {23, 42, " CTS ", 0, 7},
        {23, 48, " CD ", 0, 7},
    };
    for (const Element& e : elements) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(terminal.text(e.row, e.column, static_cast<int>(e.text.size())), e.text)
            << terminal.dump();
        EXPECT_EQ(terminal.text(e.row, e.column - 1, 1), " ");
        expect_look(terminal, e.row, e.column + 1, e.foreground, e.background, false);
    }
    expect_look(terminal, 10, 48, 9, 0, false);  // the percentage in light red

    terminal.send_keys("p");
    ASSERT_TRUE(terminal.wait_for_text(13, 25, "     - Paused, Press a Key -    "))
        << terminal.dump();
    expect_look(terminal, 13, 30, 11, 0, true);
    terminal.send_keys("\033OA");  // an arrow key does not end the pause
    terminal.send_keys("x");
    ASSERT_TRUE(terminal.wait_for_text(13, 25, "- Press Q to abort, P to pause -"))
        << terminal.dump();
    expect_look(terminal, 13, 30, 11, 0, false);

    terminal.send_keys("q");
    expect_ended(terminal, {true, 0});
    ASSERT_TRUE(plotter->finish(true));
    EXPECT_LT(plotter->received().size(), long_plot().size()) << "the abort stopped the file";
}

// Row 11, under the percentage: the bytes sent of the total, the rate the
// plotter takes them at and the time left, changing no more than a few
// times a second, and never over the fields around it.
// For a file that is not HP-GL the time left is the bytes left at the rate.
TEST_F(StatusScreenE2eTest, TimeLeftRowShowsTheRateAndTheTimeLeft) {
    const std::string plot = postscript_text(30000);
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), plot));
    Terminal terminal;
    ASSERT_TRUE(terminal.start(penspool({"drawing.plt"}))) << terminal.error();
    TimeLeftFigures shown = first_time_left(terminal, plot.size());
    ASSERT_GE(shown.sent, 0);
    long sent = shown.sent;
    long rate = shown.rate;
    long left = shown.left;
    const std::string& row = shown.row;
    // The line runs at 9600: 960 bytes a second.
    EXPECT_GE(rate, 700) << row;
    EXPECT_LE(rate, 1000) << row;
    long expected = (static_cast<long>(plot.size()) - sent + rate - 1) / rate;
    EXPECT_NEAR(left, expected, 1) << row;
    EXPECT_EQ(terminal.text(10, 29, 18), "Percent complete :");
    EXPECT_EQ(terminal.text(13, 25, 32), "- Press Q to abort, P to pause -");

    // Watched for three seconds, it changes about four times a second.
    int changes = 0;
    std::string last = terminal.row_text(11);
    Clock::time_point start = Clock::now();
    terminal.wait_for(
        [&] {
            std::string now = terminal.row_text(11);
            if (now != last) {
                ++changes;
                last = now;
            }
            return Clock::now() - start >= std::chrono::seconds(3);
        },
        std::chrono::seconds(6));
    EXPECT_GE(changes, 3) << "the row does not follow the file";
    EXPECT_LE(changes, 14) << "more than a few changes a second";
    terminal.send_keys("q");
    expect_ended(terminal, {true, 0});
}

// For an HP-GL file the figures of its drawing stand under its name, and
// the time left is its drawing's: forty large squares take 1:40 to draw
// (as --describe estimates them), though their 1691 bytes go out in two
// seconds at 9600 bits/s, and the first of them fill the plotter's buffer.
TEST_F(StatusScreenE2eTest, AnHpglFilesTimeLeftIsItsDrawings) {
    std::string plot = "IN;SP1;";
    for (int i = 0; i < 40; ++i) plot += "PA0,0;PD10000,0,10000,7000,0,7000,0,0;PU;\n";
    plot += "SP0;";
    ASSERT_TRUE(write_file(dir.file("squares.plt"), plot));
    Terminal terminal;
    ASSERT_TRUE(terminal.start(penspool({"squares.plt"}))) << terminal.error();
    TimeLeftFigures shown = first_time_left(terminal, plot.size());
    ASSERT_GE(shown.sent, 0);
    // What the plotter holds is not drawn yet: 1024 bytes of its buffer.
    double drawn = shown.sent > 1024 ? (shown.sent - 1024) / static_cast<double>(plot.size()) : 0;
    EXPECT_NEAR(shown.left, 100 * (1 - drawn), 3) << shown.row;
    EXPECT_EQ(terminal.row_text(8),
              row_at(15, "250.0 x 175.0 mm, pen 1, plot time 1:40 (estimated)"));
    expect_ended(terminal, {true, 0});
}

// Under XON/XOFF a plotter that draws slower than the line holds it off
// several times a second: the row keeps the rate and the time left.
TEST_F(StatusScreenE2eTest, TimeLeftRowStaysUnderShortHolds) {
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), long_plot()));
    Terminal terminal;
    ASSERT_TRUE(terminal.start(penspool({"drawing.plt"}, {"--plot-rate", "487"})))
        << terminal.error();
    int row = terminal.watch(11, 0, 80);
    const std::regex figures(" *[0-9]+ of [0-9]+ bytes, [0-9]+ bytes/s, [0-9]+:[0-9][0-9] left *");
    ASSERT_TRUE(terminal.wait_for([&] { return std::regex_match(terminal.row_text(11), figures); }))
        << terminal.dump();
    std::size_t first = terminal.looks(row).size() - 1;
    // The 1 KB buffer is full after about two seconds, then the plotter
    // holds the line off every few tenths.
    Clock::time_point start = Clock::now();
    terminal.wait_for([&] { return Clock::now() - start >= std::chrono::seconds(5); },
                      std::chrono::seconds(8));
    terminal.send_keys("q");
    expect_ended(terminal, {true, 0});
    ASSERT_TRUE(plotter->finish(true));
    EXPECT_GE(plotter->stats().xoffCount, 3) << "the plotter did not hold the line off";
    const std::vector<FieldShot>& looks = terminal.looks(row);
    for (std::size_t i = first; i < looks.size(); ++i) {
        EXPECT_TRUE(std::regex_match(looks[i].text, figures) ||
                    looks[i].text == std::string(80, ' '))
            << "[" << looks[i].text << "]";
    }
}

// While the line is held off, once it has been for a second, the row says
// by what beside the time left.
TEST_F(StatusScreenE2eTest, TimeLeftRowSaysWhatHoldsTheLine) {
    if (tools.modemPreload.empty())
        GTEST_SKIP() << "the preload library is not built";
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), long_plot()));
    struct Hold {
        const char* name;
        std::vector<std::string> options;
        bool modemLines;
        std::string says;
    };
    const Hold holds[] = {
        {"XOFF", {"--hold-xoff-after", "2000"}, false, ", held by the plotter (XOFF)"},
        {"CTS low", {"--cts-low-after", "2000"}, true, ", waiting for CTS"},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        Terminal terminal;
        ASSERT_TRUE(terminal.start(penspool({"drawing.plt"}, h.options, h.modemLines)))
            << terminal.error();
        const std::regex shape(
            " *[0-9]+ of [0-9]+ bytes, [0-9]+ bytes/s, [0-9]+:[0-9][0-9] left(, [a-z].*[^ ]) *");
        std::smatch held;
        ASSERT_TRUE(terminal.wait_for([&] {
            std::string row = terminal.row_text(11);
            return std::regex_match(row, held, shape) && held[1] == h.says;
        })) << terminal.dump();
        terminal.send_keys("q");
        expect_ended(terminal, {true, 0});
        ASSERT_TRUE(plotter->finish(true));
    }
}

// After the status screen the user's own screen is back, so what the program
// prints next (here the message for a file that is not there) stays on it.
TEST_F(StatusScreenE2eTest, AWholeRunGivesTheTerminalBackWithLaterMessagesOnIt) {
    std::string plot = read_file(std::string(EXAMPLES_DIR) + "/square.plt");
    ASSERT_FALSE(plot.empty());
    ASSERT_TRUE(write_file(dir.file("square.plt"), plot));
    Command command = penspool({"square.plt", "missing.plt"});
    command.stdoutPath.clear();  // messages on the terminal, as a user sees them
    Terminal terminal;
    ASSERT_TRUE(terminal.start(command)) << terminal.error();
    expect_ended(terminal, {true, 3});  // a named file was not sent
    EXPECT_NE(terminal.dump().find("Cannot open plotfile ["), std::string::npos) << terminal.dump();
    EXPECT_NE(terminal.raw_output().find("Draftsweaver  PENSPOOL"), std::string::npos)
        << "the status screen was drawn";
    ASSERT_TRUE(plotter->finish(true));
    EXPECT_TRUE(exactly(plot)(plotter->received()));
}

// Once the run is over and the screen gone, a line on the terminal says what
// the run did; it is for the user at the terminal, so standard error on a
// pipe does not get it.
TEST_F(StatusScreenE2eTest, TheRunEndsWithALineSayingWhatItDid) {
    std::string plot = read_file(std::string(EXAMPLES_DIR) + "/square.plt");
    ASSERT_FALSE(plot.empty());
    ASSERT_TRUE(write_file(dir.file("square.plt"), plot));
    const std::regex summary("penspool: 1 file sent whole, 0 stopped, 1 skipped; " +
                             std::to_string(plot.size()) + " bytes in 0:0[0-9]");
    for (bool onTerminal : {true, false}) {
        SCOPED_TRACE(onTerminal ? "standard error on the terminal" : "standard error on a pipe");
        Command command = penspool({"square.plt", "missing.plt"});
        std::string pipe = dir.file(onTerminal ? "unused" : "errors");
        int reader = -1;
        if (onTerminal) {
            command.stderrPath.clear();
        } else {
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
            reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            command.stderrPath = pipe;
        }
        Terminal terminal;
        ASSERT_TRUE(terminal.start(command)) << terminal.error();
        ExitStatus status = terminal.wait_exit();
        EXPECT_TRUE(status.exited);
        EXPECT_EQ(status.code, 3) << "a named file was not sent";
        EXPECT_TRUE(terminal_restored(terminal));
        EXPECT_EQ(std::regex_search(terminal.dump(), summary), onTerminal) << terminal.dump();
        if (reader >= 0) {
            EXPECT_EQ(read_all(reader), "");
            close(reader);
        }
        ASSERT_TRUE(plotter->finish(true));
    }
}

// Where the terminal has only eight colours, bright ones are shown bold.
TEST_F(StatusScreenE2eTest, EightColourTerminalsShowBrightColoursAsBold) {
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), long_plot()));
    Command command = penspool({"drawing.plt"});
    command.environment["TERM"] = "xterm";
    Terminal terminal;
    ASSERT_TRUE(terminal.start(command)) << terminal.error();
    ASSERT_TRUE(terminal.wait_for_text(23, 48, " CD ")) << terminal.dump();
    ASSERT_TRUE(
        terminal.wait_for([&] { return terminal.text(10, 48, 4).find('%') != std::string::npos; }));
    struct Look {
        int row;
        int column;
        int foreground;
        int background;
        bool bold;
    };
    const Look looks[] = {
        {13, 26, 3, 0, true},   // yellow help line
        {10, 48, 1, 0, true},   // light red percentage
        {2, 23, 7, 0, false},   // grey banner
        {23, 31, 0, 7, false},  // lamp on
    };
    for (const Look& l : looks) {
        CellLook look = terminal.cell(l.row, l.column);
        SCOPED_TRACE(std::to_string(l.row) + "," + std::to_string(l.column));
        EXPECT_EQ(look.foreground, l.foreground);
        EXPECT_EQ(look.background, l.background);
        EXPECT_EQ(look.bold, l.bold);
    }
    terminal.send_keys("q");
    expect_ended(terminal, {true, 0});
}

TEST_F(StatusScreenE2eTest, Utf8FileNamesShowAsWholeCharacters) {
    ASSERT_TRUE(write_file(dir.file("Zürich Ärger.plt"), long_plot()));
    Terminal terminal;
    ASSERT_TRUE(terminal.start(penspool({"Zürich Ärger.plt"}))) << terminal.error();
    std::string framed = "[" + dir.file("Zürich Ärger.plt") + "]";
    ASSERT_TRUE(terminal.wait_for([&] {
        return terminal.row_text(7).find(framed) != std::string::npos;
    })) << terminal.dump();
    // The directory part is plain ASCII, so up to the name a byte is a column.
    int column = static_cast<int>(terminal.row_text(7).find("/Zürich")) + 2;
    EXPECT_EQ(terminal.cell(7, column).text, "ü");
    expect_look(terminal, 7, column, 11, 0, false);
    EXPECT_EQ(terminal.cell(7, column + 1).text, "r");
    terminal.send_keys("q");
    expect_ended(terminal, {true, 0});
}

// A smaller terminal shows the part of the screen that fits, down to the
// percentage; one too small for that says so, in the words that fit, while
// the file goes on. Growing again brings the whole screen back as it was.
TEST_F(StatusScreenE2eTest, ResizingShowsWhatFitsAndRedrawsWithoutDamage) {
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), long_plot()));
    Terminal terminal;
    ASSERT_TRUE(terminal.start(penspool({"drawing.plt"}))) << terminal.error();
    ASSERT_TRUE(terminal.wait_for_text(23, 48, " CD ")) << terminal.dump();
    const std::string portLine = "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1";
    auto row_is = [&](int row, int column, const std::string& text, int width) {
        std::string expected = std::string(column, ' ') + text;
        expected.resize(width, ' ');
        return terminal.row_text(row) == expected;
    };

    terminal.resize(20, 60);
    ASSERT_TRUE(terminal.wait_for([&] {
        return row_is(2, 22, "Draftsweaver  PENSPOOL  Version 5.0.0", 60) &&
               row_is(19, 23, "Plotter configuration file : [NONE]", 60);
    })) << terminal.dump();

    struct Small {
        int rows;
        int columns;
        int row;
        int column;
        std::string text;
    };
    const Small smalls[] = {
        {5, 20, 2, 2, "Too small: 80x25"},
        {10, 80, 5, 25, "Window too small: 80x25 needed"},
        {25, 51, 12, 10, "Window too small: 80x25 needed"},
        {4, 10, 2, 2, "80x25"},
    };
    for (const Small& small : smalls) {
        SCOPED_TRACE(std::to_string(small.columns) + "x" + std::to_string(small.rows));
        terminal.resize(small.rows, small.columns);
        ASSERT_TRUE(terminal.wait_for([&] {
            for (int row = 0; row < small.rows; ++row) {
                if (!row_is(row, row == small.row ? small.column : 0,
                            row == small.row ? small.text : "", small.columns))
                    return false;
            }
            return true;
        })) << terminal.dump();
    }
    std::size_t sentWhileSmall = plotter->received().size();
    ASSERT_TRUE(plotter->wait_received(sentWhileSmall + 100)) << "sending stopped";

    terminal.resize(25, 80);
    ASSERT_TRUE(terminal.wait_for([&] {
        return row_is(20, 12, portLine, 80) && row_is(23, 30, " DTR   DSR   CTS   CD ", 80) &&
               row_is(13, 25, "- Press Q to abort, P to pause -", 80);
    })) << terminal.dump();
    expect_look(terminal, 23, 31, 0, 7, false);

    terminal.resize(30, 100);
    ASSERT_TRUE(terminal.wait_for([&] {
        return row_is(20, 12, portLine, 100) && row_is(27, 0, "", 100);
    })) << terminal.dump();

    terminal.send_keys("q");
    expect_ended(terminal, {true, 0});
}

// Whatever signal ends the run while the status screen is up, the run ends
// as designed and the terminal is given back as it was.
TEST_F(StatusScreenE2eTest, SignalsGiveTheTerminalBack) {
    ASSERT_TRUE(write_file(dir.file("drawing.plt"), long_plot()));
    struct Ending {
        int signal;
        ExitStatus status;
    };
    const Ending endings[] = {
        {SIGTERM, {true, 128 + SIGTERM}},
        {SIGHUP, {true, 128 + SIGHUP}},
        {SIGQUIT, {true, 128 + SIGQUIT}},
        // The kit takes SIGINT as Ctrl-Break: the file is aborted, the run ends.
        {SIGINT, {true, 0}},
        // A crash signal is raised again once the terminal is back.
        {SIGSEGV, {false, SIGSEGV}},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(strsignal(e.signal));
        Terminal terminal;
        ASSERT_TRUE(terminal.start(penspool({"drawing.plt"}))) << terminal.error();
        ASSERT_TRUE(terminal.wait_for_text(23, 48, " CD ")) << terminal.dump();
        terminal.signal_child(e.signal);
        expect_ended(terminal, e.status);
    }
}

TEST_F(StatusScreenE2eTest, TerminalsWithoutCursorAddressingGetNoScreen) {
    std::string plot = read_file(std::string(EXAMPLES_DIR) + "/square.plt");
    ASSERT_TRUE(write_file(dir.file("square.plt"), plot));
    for (const char* term : {"dumb", "no-such-terminal"}) {
        SCOPED_TRACE(term);
        Command command = penspool({"square.plt"});
        command.environment["TERM"] = term;
        Terminal terminal;
        ASSERT_TRUE(terminal.start(command)) << terminal.error();
        expect_ended(terminal, {true, 0});
        EXPECT_EQ(terminal.raw_output().find('\033'), std::string::npos) << terminal.raw_output();
        ASSERT_TRUE(plotter->finish(true));
        EXPECT_TRUE(exactly(plot)(plotter->received()));
    }
}

}  // namespace
}  // namespace penspool::e2e
