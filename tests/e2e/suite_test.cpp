// The whole program as a user meets it: the real penspool in a terminal (or
// with none), against the virtual plotter, with real files in a temporary
// directory. Every case checks what the plotter received, byte for byte,
// what the status screen showed, what was printed on standard output and
// error, the exit status, that the terminal came back, and that the plotter
// lost no byte and got no more than 16 bytes after any XOFF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds RUN_DEADLINE{90000};
const std::string BANNER = "Draftsweaver  PENSPOOL  Version 5.0.0";
const std::string HELP = "- Press Q to abort, P to pause -";
const std::string PAUSED = "     - Paused, Press a Key -    ";
const std::string PAPER = "Paper is too small, proceed anyway? [Y/N] : ";
const std::string NO_CONFIG = "Plotter configuration file : [NONE]";
const std::string DEFAULT_PORT = "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1";
const std::string DEFAULT_HANDSHAKE = "Handshake=Direct Control (CTS/RTS)";
const std::string WITH_CONFIG = "Plotter configuration file : [{dir}/plotter.plt]";
// The rows that the program draws over the help line, as they stand there.
const std::string PAUSED_ROW = row_at(25, PAUSED);
const std::string PAPER_ROW = row_at(19, PAPER);

// The drawing of the placement examples: 30000 by 20000 units at 1000,500.
const std::string PLACED_BODY =
    "SP1;PA1000,500;PD31000,500,31000,20500,1000,20500,1000,500;PU;SP0;";
std::string placed_plot(int mode) {
    return "IN;" + origin_directive(std::to_string(mode) + ",1000,500,31000,20500") + PLACED_BODY;
}
const std::vector<std::string> PLACING_PLOTTER = {"--hard-clip", "0,0,40000,25000", "--p1p2",
                                                  "400,300,39600,24700"};
const std::vector<std::string> SMALL_PAPER_PLOTTER = {"--hard-clip", "0,0,25000,40000", "--p1p2",
                                                      "400,300,39600,24700"};

const std::string FRAME_BODY = "SP1;PA0,0;PD100000,0,100000,20000,0,20000,0,0;PU;SP0;\n";
const std::string LONG_PLOT = "IN;DF;" + origin_directive("1,0,0,100000,20000") + FRAME_BODY;

// ACK/NAK data: blocks between 0x02 and 0x03, and ">" outside them (three
// of them) after which the plotter answers.
const std::string ACKNAK_PLOT =
    "IN;SP1;>\x02PA100,100;PD200,200;>\033\x03PU;>\x02PD300,300;\x03SP0;>";

std::string example(const std::string& name) {
    return read_file(std::string(EXAMPLES_DIR) + "/" + name);
}

// Waits until the watched row has shown `row`, then types `keys`.
void press_when(CaseRun& run, int watchNumber, const std::string& row, const std::string& keys) {
    ASSERT_TRUE(run.terminal.wait_for([&] { return run.terminal.showed(watchNumber, row); }))
        << "waited for \"" << row << "\"\n"
        << run.terminal.dump();
    run.terminal.send_keys(keys);
}

// Whether the watched field showed every one of `texts`, in their order.
// Looks between them (a figure half overwritten) do not matter.
bool showed_in_order(const Terminal& terminal, int watchNumber,
                     const std::vector<std::string>& texts) {
    std::size_t next = 0;
    for (const FieldShot& shot : terminal.looks(watchNumber)) {
        if (next < texts.size() && shot.text == texts[next])
            ++next;
    }
    return next == texts.size();
}

// The last figure the percentage field showed, as a number; -1 for none.
int last_percentage(const CaseRun& run) {
    const std::vector<FieldShot>& looks = run.terminal.looks(run.screen.percent);
    for (auto shot = looks.rbegin(); shot != looks.rend(); ++shot) {
        if (shot->text.find('%') != std::string::npos)
            return std::stoi(shot->text);
    }
    return -1;
}

termios line_settings(const std::string& path) {
    termios t{};
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        tcgetattr(fd, &t);
        close(fd);
    }
    return t;
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// A time of the plotter's statistics in seconds, or -1 when it has none.
double stats_seconds(const PlotterStats& stats, const std::string& name) {
    std::string key = "\"" + name + "\": ";
    std::size_t at = stats.json.find(key);
    if (at == std::string::npos || stats.json.compare(at + key.size(), 4, "null") == 0)
        return -1;
    return std::strtod(stats.json.c_str() + at + key.size(), nullptr);
}

std::vector<E2eCase> suite_cases() {
    std::vector<E2eCase> cases;
    const std::string stairs = example("stairs.plt");

    cases.push_back({.name = "PlainHpglFile",
                     .files = {{"drawing.plt", stairs}},
                     .words = {"drawing.plt"},
                     .received = exactly(stairs),
                     .sent = {{"drawing.plt", 13}},
                     .rows = {{2, 22, BANNER},
                              {13, 25, HELP},
                              {19, 23, NO_CONFIG},
                              {20, 12, DEFAULT_PORT},
                              {21, 24, DEFAULT_HANDSHAKE}},
                     .after = [](CaseRun& run) {
                         // The share of stairs.plt's 621 bytes sent before each 80-byte chunk.
                         EXPECT_TRUE(showed_in_order(
                             run.terminal, run.screen.percent,
                             {"0%  ", "12% ", "25% ", "38% ", "51% ", "64% ", "77% ", "90% "}))
                             << "a rising percentage";
                         // A pty has no modem lines: every lamp reads on.
                         for (int lamp = 0; lamp < 4; ++lamp)
                             EXPECT_TRUE(lamp_showed(run, lamp, true));
                     }});

    const char* scaling[] = {"SC1000,40200,500,24900;", "SC-8200,31000,-3900,20500;",
                             "SC1000,31000,500,20500;"};
    for (int mode = 1; mode <= 3; ++mode) {
        cases.push_back(
            {.name = "PlotOriginMode" + std::to_string(mode),
             .files = {{"placed.plt", placed_plot(mode)}},
             .config = "MODEL = 7475A\n",
             .words = {"placed.plt"},
             .plotterOptions = PLACING_PLOTTER,
             .received = exactly("IN;OH;OP;" + std::string(scaling[mode - 1]) + PLACED_BODY),
             .sent = {{"placed.plt", 14}},
             .rows = {{13, 25, HELP}, {19, 7, WITH_CONFIG}, {20, 12, DEFAULT_PORT}}});
    }

    cases.push_back(
        {.name = "SmallPaperAnsweredYes",
         .files = {{"placed.plt", placed_plot(1)}},
         .config = "MODEL = 7475A\n",
         .words = {"placed.plt"},
         .plotterOptions = SMALL_PAPER_PLOTTER,
         .during = [](CaseRun& run) { press_when(run, run.screen.help, PAPER_ROW, "y"); },
         .received = exactly("IN;OH;OP;SC1000,40200,500,24900;" + PLACED_BODY),
         .sent = {{"placed.plt", 14}},
         .rows = {{13, 19, PAPER}}});
    cases.push_back(
        {.name = "SmallPaperAnsweredNo",
         .files = {{"placed.plt", placed_plot(1)}},
         .config = "MODEL = 7475A\n",
         .words = {"placed.plt"},
         .plotterOptions = SMALL_PAPER_PLOTTER,
         .during = [](CaseRun& run) { press_when(run, run.screen.help, PAPER_ROW, "n"); },
         .received = exactly("IN;OH;"),
         .sent = {{"placed.plt", 14}},
         .rows = {{13, 19, PAPER}}});

    cases.push_back({.name = "LongAxisThreeFrames",
                     .files = {{"long.plt", LONG_PLOT}},
                     .config = "MODEL = 7586B\n",
                     .words = {"/LONGAXIS", "long.plt"},
                     // The drawing's 100000 units are two frames more than one: the
                     // first pass asks and scales, the two others begin with "FR;".
                     .received = exactly("IN;DF;OH;OP;SC0,10000,0,7200;" + FRAME_BODY + "FR;" +
                                         FRAME_BODY + "FR;" + FRAME_BODY),
                     .sent = {{"long.plt", 15}},
                     .rows = {{19, 7, WITH_CONFIG}}});

    // A drawing as HP-GL drivers write it: ESC ".(" at its start, device-control
    // set-ups in it and ESC ".)" at its end, which only the last frame sends.
    const std::string deviceBody = "SP1;\033.(\033.I81;;17:" + plain_plot(300) +
                                   "\033.N;19:" + plain_plot(300) + "\033.M10;;;13:";
    cases.push_back({.name = "LongAxisFramesKeepDeviceControl",
                     .files = {{"long.plt", "IN;DF;" + origin_directive("1,0,0,100000,20000") +
                                                deviceBody + "\033.)SP0;"}},
                     .config = "MODEL = 7586B\n",
                     .words = {"/LONGAXIS", "long.plt"},
                     .received = exactly("IN;DF;OH;OP;SC0,10000,0,7200;" + deviceBody + "FR;" +
                                         deviceBody + "FR;" + deviceBody + "\033.)SP0;"),
                     .sent = {{"long.plt", 15}}});

    cases.push_back(
        {.name = "AckNakBlocks",
         .files = {{"blocks.plt", ACKNAK_PLOT}},
         .words = {"/ACKNAK", "blocks.plt"},
         .plotterOptions = {"--handshake", "acknak"},
         .received = exactly(ACKNAK_PLOT),
         .sent = {{"blocks.plt", 14}},
         .rows = {{21, 32, "Handshake=ACK/NAK"}},
         .after = [](CaseRun& run) { EXPECT_EQ(run.plotter.stats().acknowledgementsSent, 3); }});

    const std::string paused = plain_plot(6000);
    cases.push_back({.name = "PauseThenAKeyGoesOn",
                     .files = {{"drawing.plt", paused}},
                     .words = {"drawing.plt"},
                     .during =
                         [size = paused.size()](CaseRun& run) {
                             ASSERT_TRUE(run.plotter.wait_received(1000));
                             run.terminal.send_keys("p");
                             ASSERT_TRUE(run.terminal.wait_for([&] {
                                 return run.terminal.showed(run.screen.help, PAUSED_ROW);
                             })) << run.terminal.dump();
                             // Nothing more goes out while the prompt stands.
                             ASSERT_TRUE(run.plotter.wait_quiet(std::chrono::milliseconds(500)));
                             EXPECT_LT(run.plotter.received().size(), size);
                             EXPECT_EQ(run.terminal.row_text(13), PAUSED_ROW);
                             run.terminal.send_keys("x");
                         },
                     .received = exactly(paused),
                     .sent = {{"drawing.plt", 13}},
                     .rows = {{13, 25, PAUSED}, {13, 25, HELP}}});

    const std::string quitted = plain_plot(8000);
    const std::string next = example("square.plt");
    const std::pair<std::string, std::string> quitKeys[] = {
        {"Quit", "q"}, {"CapitalQuit", "Q"}, {"CtrlC", "\003"}};
    for (const auto& [label, key] : quitKeys) {
        cases.push_back({.name = label + "MidFileKeepsItAndSendsTheNext",
                         .files = {{"first.plt", quitted}, {"second.plt", next}},
                         .words = {"/DELETE", "first.plt", "second.plt"},
                         .during =
                             [key](CaseRun& run) {
                                 ASSERT_TRUE(run.plotter.wait_received(1000));
                                 run.terminal.send_keys(key);
                             },
                         .received = cut_then(quitted, next),
                         .sent = {{"first.plt", 14}, {"second.plt", 14}},
                         // An abort holds for the rest of the run: nothing is deleted.
                         .after =
                             [](CaseRun& run) {
                                 EXPECT_TRUE(exists(run.dir + "/first.plt"));
                                 EXPECT_TRUE(exists(run.dir + "/second.plt"));
                             }});
    }

    cases.push_back({.name = "DeleteAfterSending",
                     .files = {{"first.plt", stairs}, {"second.plt", next}},
                     .words = {"/DELETE", "first.plt", "second.plt"},
                     .received = exactly(stairs + next),
                     .sent = {{"first.plt", 14}, {"second.plt", 14}},
                     .after = [](CaseRun& run) {
                         EXPECT_FALSE(exists(run.dir + "/first.plt"));
                         EXPECT_FALSE(exists(run.dir + "/second.plt"));
                     }});

    const std::string before = plain_plot(6000);
    const std::string afterChange = plain_plot(12000);
    cases.push_back(
        {.name = "ConfigurationChangesBetweenFiles",
         .files = {{"first.plt", before}, {"second.plt", afterChange}},
         .config = "COMMUNICATION = (BAUD=19200, PARITY=NONE, DATABITS=8, STOPBITS=1)\n",
         .words = {"first.plt", "second.plt"},
         .during =
             [](CaseRun& run) {
                 ASSERT_TRUE(run.plotter.wait_received(500));
                 run.terminal.send_keys("p");
                 press_when(run, run.screen.help, PAUSED_ROW, "");
                 ASSERT_TRUE(write_file(run.dir + "/plotter.plt",
                                        "COMMUNICATION = (BAUD=2400, PARITY=EVEN, DATABITS=7, "
                                        "STOPBITS=2, HANDSHAKE=1, DELAY=5)\n"));
                 run.terminal.send_keys("x");
                 press_when(run, run.screen.sending,
                            row_at(14, "  Sending file [" + run.dir + "/second.plt]"), "p");
                 ASSERT_TRUE(run.terminal.wait_for([&] {
                     return run.terminal.row_text(13) == PAUSED_ROW;
                 })) << run.terminal.dump();
                 // The port runs as the first file set it up.
                 termios line = line_settings(run.plotter.line());
                 EXPECT_EQ(cfgetospeed(&line), B19200);
                 EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
                 EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
                 run.terminal.send_keys("x");
             },
         .received = exactly(before + afterChange),
         .sent = {{"first.plt", 14}, {"second.plt", 14}},
         .rows = {{20, 11, "Port=COM2:, Baud=19200, Parity=NONE, Databits=8, Stopbits=1"},
                  {21, 24, DEFAULT_HANDSHAKE},
                  {20, 12, "Port=COM2:, Baud=2400, Parity=EVEN, Databits=7, Stopbits=2"},
                  {21, 18, "Handshake=XOFF/XON, No Modem Controls, Delay=5"}}});

    // The pty carries each byte at once, so what arrives after an XOFF (or
    // while CTS is off) is what penspool sent before the plotter's signal
    // reached it. At 2400 baud a byte takes 4 ms, so the scheduling delays
    // of a loaded machine add no more than a byte or two to that count.
    const std::string slowLine = "COMMUNICATION = (BAUD=2400)\n";
    const std::string held = plain_plot(1500);
    cases.push_back({.name = "XoffHoldKeepsLampsAndKeysLive",
                     .files = {{"drawing.plt", held}},
                     .config = slowLine,
                     .words = {"drawing.plt"},
                     // The plotter holds XOFF for 3 s after 600 bytes and drops CD then.
                     .plotterOptions = {"--hold-xoff-after", "600", "--hold-xoff-for", "3",
                                        "--cd-low-after", "600"},
                     .during =
                         [](CaseRun& run) {
                             ASSERT_TRUE(run.terminal.wait_for([&] {
                                 return lamp_showed(run, 3, false);
                             })) << run.terminal.dump();
                             run.terminal.send_keys("p");
                             press_when(run, run.screen.help, PAUSED_ROW, "x");
                         },
                     .received = exactly(held),
                     .sent = {{"drawing.plt", 13}},
                     .rows = {{13, 25, PAUSED}},
                     .after =
                         [](CaseRun& run) {
                             EXPECT_GE(run.plotter.stats().xoffCount, 1);
                             // 600 of the file's 1500 bytes are 40%.
                             EXPECT_GT(last_percentage(run), 40)
                                 << "the percentage went on rising after the hold";
                         },
                     .modemLines = true});

    const std::string ctsHeld = plain_plot(1200);
    cases.push_back({.name = "CtsHeldLowStopsSending",
                     .files = {{"drawing.plt", ctsHeld}},
                     .config = slowLine,
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--cts-low-after", "500", "--cts-high-after-ms", "1500"},
                     .received = exactly(ctsHeld),
                     .sent = {{"drawing.plt", 13}},
                     .after =
                         [](CaseRun& run) {
                             EXPECT_TRUE(lamp_showed(run, 2, false)) << "the CTS lamp went off";
                             EXPECT_TRUE(lamp_showed(run, 0, true)) << "DTR raised";
                             EXPECT_LE(run.plotter.stats().bytesWhileCtsOrDsrOff, 16);
                             EXPECT_EQ(run.plotter.stats().finalDtr, "true")
                                 << "DTR stays raised after the end";
                         },
                     .modemLines = true});

    // Without modem control (the switch, or XON/XOFF in the configuration of
    // the first file, which sets up the port) the modem lines hold nothing
    // off: the whole file goes out while the plotter keeps them all low.
    const std::string unheld = plain_plot(2000);
    const E2eCase withoutModemControl[] = {
        {.name = "NoModemSwitchSendsWithTheModemLinesLow",
         .words = {"/NOMODEM", "drawing.plt"},
         .rows = {{21, 14, "Handshake=Direct Control (CTS/RTS), No Modem Controls"}}},
        {.name = "XonXoffHandshakeSendsWithTheModemLinesLow",
         .config = "COMMUNICATION = (HANDSHAKE=1)\n",
         .words = {"drawing.plt"},
         .rows = {{19, 7, WITH_CONFIG}, {21, 22, "Handshake=XOFF/XON, No Modem Controls"}}},
    };
    for (const E2eCase& c : withoutModemControl) {
        E2eCase row = c;
        row.files = {{"drawing.plt", unheld}};
        row.plotterOptions = {"--cts-low", "--dsr-low", "--cd-low"};
        row.received = exactly(unheld);
        row.sent = {{"drawing.plt", 13}};
        row.during = [size = unheld.size()](CaseRun& run) {
            if (!run.plotter.wait_received(size)) {
                ADD_FAILURE() << "the modem lines held the file off";
                run.terminal.send_keys("q");
            }
        };
        row.after = [size = unheld.size()](CaseRun& run) {
            EXPECT_EQ(run.plotter.stats().bytesWhileCtsOrDsrOff, static_cast<std::int64_t>(size));
            EXPECT_TRUE(lamp_showed(run, 1, false)) << "the DSR lamp shows the line off";
            EXPECT_TRUE(lamp_showed(run, 2, false)) << "the CTS lamp shows the line off";
        };
        row.modemLines = true;
        cases.push_back(row);
    }

    // Where files are looked for: a directory of the user's own, written
    // without a final slash.
    cases.push_back(
        {.name = "ConfigurationInTheDirectoryOfDwPltr",
         .files = {{"office/plotter.plt", example("plotter.plt")}, {"drawing.plt", next}},
         .words = {"drawing"},  // its extension comes from that plotter.plt
         .received = exactly(next),
         .sent = {{"drawing.plt", 13}},
         .rows = {{19, 4, "Plotter configuration file : [{dir}/office/plotter.plt]"},
                  {21, 22, "Handshake=XOFF/XON, No Modem Controls"}},
         .environment = {{"DW_PLTR", "{dir}/nowhere;{dir}/office"}}});
    cases.push_back(
        {.name = "ConfigurationFileNamedByDwPltr",
         .files = {{"office.cfg", "COMMUNICATION = (BAUD=19200)\n"}, {"drawing.plt", next}},
         .words = {"drawing.plt"},
         .received = exactly(next),
         .sent = {{"drawing.plt", 13}},
         .rows = {{19, 8, "Plotter configuration file : [{dir}/office.cfg]"},
                  {20, 11, "Port=COM2:, Baud=19200, Parity=NONE, Databits=8, Stopbits=1"}},
         .environment = {{"DW_PLTR", "{dir}/office.cfg"}}});
    // stairs.plt is found in the directory plots, drawing.plt here.
    struct FoundThrough {
        std::string name, word, variable, value;
    };
    for (const FoundThrough& f : {FoundThrough{"PlotFileInTheDirectoryOfDwPltfiles", "stairs.plt",
                                               "DW_PLTFILES", "{dir}/nowhere;{dir}/plots"},
                                  FoundThrough{"PlotFileThroughItsOwnVariable", "plots:stairs.plt",
                                               "PLOTS", "{dir}/plots/"}}) {
        cases.push_back({.name = f.name,
                         .files = {{"plots/stairs.plt", stairs}, {"drawing.plt", next}},
                         .words = {f.word, "drawing.plt"},
                         .received = exactly(stairs + next),
                         .sent = {{"plots/stairs.plt", 11}, {"drawing.plt", 13}},
                         .environment = {{f.variable, f.value}}});
    }

    cases.push_back({.name = "PlotFileNameWithAColon",
                     .files = {{"12:30.plt", stairs}},
                     .words = {"12:30.plt"},
                     .received = exactly(stairs),
                     .sent = {{"12:30.plt", 14}}});

    // A pacing delay is the gap on the line between one byte and the next:
    // the plotter, taking bytes at the line's rate, sees them a character
    // time plus the delay apart (a delay round is a microsecond).
    struct Pacing {
        int baud;
        int delay;
    };
    for (Pacing pacing :
         {Pacing{2400, 2000}, Pacing{9600, 200}, Pacing{9600, 1000}, Pacing{57600, 500}}) {
        const std::string rate = std::to_string(pacing.baud);
        const std::string paced = plain_plot(300);
        const double gap = 10.0 / pacing.baud + pacing.delay * 1e-6;
        cases.push_back(
            {.name = "DelaySpacesTheBytesAt" + rate + "By" + std::to_string(pacing.delay),
             .files = {{"drawing.plt", paced}},
             .config = "COMMUNICATION = (BAUD=" + rate + ", DELAY=" + std::to_string(pacing.delay) +
                       ")\n",
             .words = {"drawing.plt"},
             .plotterOptions = {"--baud", rate},
             .received = exactly(paced),
             .sent = {{"drawing.plt", 13}},
             // The span from the first byte to the last, not single gaps: a
             // plotter that reads late on a busy machine squeezes the gaps of
             // the bytes that waited, but only lateness at the very start can
             // shorten the span, and a busy sender only lengthens it.
             .after = [gap](CaseRun& run) {
                 const PlotterStats& stats = run.plotter.stats();
                 double span =
                     stats_seconds(stats, "last_byte_s") - stats_seconds(stats, "first_byte_s");
                 double expected = static_cast<double>(stats.bytesReceived - 1) * gap;
                 EXPECT_GE(span, 0.95 * expected) << stats.json;
                 EXPECT_LE(span, 3 * expected + 0.05) << stats.json;
             }});
    }

    cases.push_back({.name = "Status3ForAFileNotFound",
                     .files = {{"drawing.plt", next}},
                     .words = {"missing.plt", "drawing.plt"},
                     .received = exactly(next),
                     .status = 3,
                     .out = "Cannot open plotfile [{dir}/missing.plt]\n",
                     .sent = {{"drawing.plt", 13}}});
    cases.push_back({.name = "Status4ForAPortThatIsNotThere",
                     .files = {{"drawing.plt", next}},
                     .words = {"drawing.plt"},
                     .received = exactly(""),
                     .status = 4,
                     .out = "COM2: does not exist on this system\n",
                     .err = "COM2: {dir}/no-such-port: no such device\n",
                     .sends = false,
                     .environment = {{"PENSPOOL_COM2", "{dir}/no-such-port"}}});
    // Without PENSPOOL_COMn, COMn is the system's n-th serial port.
    cases.push_back({.name = "Com2IsTtyS1WithoutItsVariable",
                     .files = {{"drawing.plt", next}},
                     .words = {"drawing.plt"},
                     .received = exactly(next),
                     .sent = {{"drawing.plt", 13}},
                     .rows = {{20, 12, DEFAULT_PORT}},
                     .device = "/dev/ttyS1"});
    cases.push_back(
        {.name = "Com1IsTtyS0WithoutItsVariable",
         .files = {{"drawing.plt", next}},
         .words = {"/PORT=1", "drawing.plt"},
         .received = exactly(next),
         .sent = {{"drawing.plt", 13}},
         .rows = {{20, 12, "Port=COM1:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1"}},
         .device = "/dev/ttyS0"});
    cases.push_back({.name = "Status10ForAnUnreadableDirective",
                     .files = {{"placed.plt", "IN;" + origin_directive("") + PLACED_BODY}},
                     .config = "MODEL = 7475A\n",
                     .words = {"placed.plt"},
                     .received = exactly("IN;"),
                     .status = 10,
                     .out = "\nInvalid plot file format\n\n\n",
                     .sent = {{"placed.plt", 14}}});
    cases.push_back({.name = "Status11ForAnUnreadableHardClip",
                     .files = {{"placed.plt", placed_plot(1)}},
                     .config = "MODEL = 7475A\n",
                     .words = {"placed.plt"},
                     .plotterOptions = {"--garbage-reply", "--faults-for", "OH"},
                     .received = exactly("IN;OH;"),
                     .status = 11,
                     .out = "\nInvalid hard clip limits returned from plotter\n\n\n",
                     .sent = {{"placed.plt", 14}}});
    cases.push_back({.name = "Status12ForUnreadableScalePoints",
                     .files = {{"placed.plt", placed_plot(1)}},
                     .config = "MODEL = 7475A\n",
                     .words = {"placed.plt"},
                     .plotterOptions = {"--garbage-reply", "--faults-for", "OP", "--hard-clip",
                                        "0,0,40000,25000"},
                     .received = exactly("IN;OH;OP;"),
                     .status = 12,
                     .out = "\nInvalid scale points returned from plotter\n\n\n",
                     .sent = {{"placed.plt", 14}}});

    // With no terminal the question goes to standard output, which, like
    // standard error, holds nothing else: no control sequences.
    cases.push_back({.name = "NoTerminalAsksOnStandardStreams",
                     .files = {{"placed.plt", placed_plot(1)}},
                     .config = "MODEL = 7475A\n",
                     .words = {"placed.plt"},
                     .plotterOptions = SMALL_PAPER_PLOTTER,
                     .received = exactly("IN;OH;OP;SC1000,40200,500,24900;" + PLACED_BODY),
                     .out = PAPER + "\n",
                     .terminal = false,
                     .input = "y\n"});
    // A no ends the run quietly; the end of input (a run from cron, with
    // </dev/null) is no answer, which the run says and ends on. Either way
    // the next file is not sent, and with /DELETE nothing is deleted.
    struct Unanswered {
        const char* name;
        std::string input;
        int status;
        std::string err;
    };
    for (const Unanswered& u : {Unanswered{"NoTerminalAnsweredNo", "n\n", 0, ""},
                                Unanswered{"NoTerminalEndOfInputIsNoAnswer", "", 7,
                                           "No answer: the end of input came at the question\n"}}) {
        cases.push_back({.name = u.name,
                         .files = {{"placed.plt", placed_plot(1)}, {"next.plt", next}},
                         .config = "MODEL = 7475A\n",
                         .words = {"/DELETE", "placed.plt", "next.plt"},
                         .plotterOptions = SMALL_PAPER_PLOTTER,
                         .received = exactly("IN;OH;"),
                         .status = u.status,
                         .out = PAPER + "\n",
                         .err = u.err,
                         .after =
                             [](CaseRun& run) {
                                 EXPECT_TRUE(exists(run.dir + "/placed.plt"));
                                 EXPECT_TRUE(exists(run.dir + "/next.plt"));
                             },
                         .terminal = false,
                         .input = u.input});
    }
    // A name ends at a NUL byte: an answer that begins with one is empty.
    cases.push_back({.name = "NoTerminalAnswerBeginningWithNulIsEmpty",
                     .files = {{"drawing.plt", next}},
                     .received = exactly(""),
                     .out = "Enter plotfile name : ",
                     .sends = false,
                     .terminal = false,
                     .input = std::string("\0drawing.plt\n", 13)});
    return cases;
}

class SuiteTest : public ::testing::TestWithParam<E2eCase> {};

// A case that shows no file sending shows no status screen at all.
void expect_no_screen_unless_sent(const E2eCase& c, CaseRun& run) {
    if (c.terminal && c.sent.empty()) {
        EXPECT_EQ(run.terminal.raw_output().find(BANNER), std::string::npos) << "no status screen";
    }
}

TEST_P(SuiteTest, Runs) {
    run_case(GetParam(), {built_tools(), RUN_DEADLINE, expect_no_screen_unless_sent});
}

INSTANTIATE_TEST_SUITE_P(Cases, SuiteTest, ::testing::ValuesIn(suite_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace penspool::e2e
