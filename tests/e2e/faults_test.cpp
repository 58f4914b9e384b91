// What real plotters and real users throw at the program: a plotter that
// hangs up, never answers, answers nonsense or holds the line off for good;
// signals in the middle of a file; plot, configuration, message and
// response files that are broken; option lists and queues far longer than
// usual. Every case checks what the plotter received, the exit status, what
// was printed, that the program ended (or waited, without using the
// processor, until the user gave up) as designed, and that the terminal
// came back as it was. Then the delivery proof: every byte value, and a long
// HP-GL file, reach the plotter unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/steps.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds RUN_DEADLINE{120000};
const std::string PLACED_BODY = "SP1;PA0,0;PD3000,0,3000,2000,0,2000,0,0;PU;SP0;";
const std::string PLACED_PLOT = "IN;" + origin_directive("1,0,0,3000,2000") + PLACED_BODY;
const std::string HP_PLOTTER = "MODEL = 7475A\n";
// A slow line, so that what arrives after the plotter holds it off is what
// penspool sent before the signal reached it, not the scheduler's delays.
const std::string SLOW_LINE = "COMMUNICATION = (BAUD=2400)\n";

// Gives the file a last change well in the past, so that a change made
// while it is sent shows in its modification time however coarse the clock.
void make_old(const std::string& path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The line's driver takes no more bytes, as a USB-serial driver that has
// stopped: writes to the port fail with EAGAIN until it is started again.
void stop_the_driver(CaseRun& run) {
    int fd = open(run.plotter.line().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tcflow(fd, TCOOFF), 0);
    close(fd);
}

std::vector<E2eCase> fault_cases() {
    std::vector<E2eCase> cases;
    const std::string plot = plain_plot(4000);
    const std::string small = "IN;SP1;PU0,0;PD100,100;PU;SP0;";

    cases.push_back({.name = "PlotterHangsUpMidFile",
                     .files = {{"drawing.plt", plot}, {"next.plt", small}},
                     .words = {"/DELETE", "drawing.plt", "next.plt"},
                     .plotterOptions = {"--hangup-after", "1000"},
                     // The line cannot come back: the run ends at once, sends nothing
                     // more and deletes nothing.
                     .received = exactly(plot.substr(0, 1000)),
                     .status = 5,
                     .err = "COM2: the line to the plotter was lost\n",
                     .after = [](CaseRun& run) {
                         EXPECT_EQ(run.plotter.stats().hungUp, "true");
                         EXPECT_TRUE(std::filesystem::exists(run.dir + "/drawing.plt"));
                         EXPECT_TRUE(std::filesystem::exists(run.dir + "/next.plt"));
                     }});

    // A USB adapter pulled out mid-file: the driver answers ENXIO or ENODEV
    // until the hang-up makes it EIO. Each is the same lost line.
    for (const std::string error : {"EIO", "ENXIO", "ENODEV"}) {
        cases.push_back({.name = "AdapterUnpluggedMidFileWith" + error,
                         .files = {{"drawing.plt", plot}, {"next.plt", small}},
                         .words = {"/DELETE", "drawing.plt", "next.plt"},
                         .received = exactly(plot.substr(0, 1000)),
                         .status = 5,
                         .err = "COM2: the line to the plotter was lost\n",
                         .after =
                             [](CaseRun& run) {
                                 EXPECT_TRUE(std::filesystem::exists(run.dir + "/drawing.plt"));
                                 EXPECT_TRUE(std::filesystem::exists(run.dir + "/next.plt"));
                             },
                         .unplugAfter = 1000,
                         .unplugErrno = error});
    }

    cases.push_back({.name = "PlotterNeverAnswersOH",
                     .files = {{"placed.plt", PLACED_PLOT}, {"next.plt", small}},
                     .config = HP_PLOTTER,
                     .words = {"placed.plt", "next.plt"},
                     .plotterOptions = {"--no-reply"},
                     .during = quit_after_waiting(6),
                     // The abort ends the file; the next one is sent.
                     .received = exactly("IN;OH;" + small)});

    cases.push_back({.name = "PlotterAnswers79Characters",
                     .files = {{"placed.plt", PLACED_PLOT}},
                     .config = HP_PLOTTER,
                     .words = {"placed.plt"},
                     .plotterOptions = {"--long-reply", "79"},
                     .received = exactly("IN;OH;"),
                     .status = 11,
                     .out = "\nInvalid hard clip limits returned from plotter\n\n\n"});
    // One character less fits the reply area: the answers are read.
    cases.push_back({.name = "PlotterAnswers78Characters",
                     .files = {{"placed.plt", PLACED_PLOT}},
                     .config = HP_PLOTTER,
                     .words = {"placed.plt"},
                     .plotterOptions = {"--long-reply", "78", "--faults-for", "OH"},
                     .received = exactly("IN;OH;OP;SC0,10000,0,7200;" + PLACED_BODY)});

    cases.push_back({.name = "XoffHeldForeverThenQ",
                     .files = {{"drawing.plt", plot}},
                     .config = SLOW_LINE,
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--hold-xoff-after", "500"},
                     .during = quit_after_waiting(500),
                     .received = part_of(plot, 500, 516)});

    cases.push_back({.name = "CtsHeldLowForeverThenQ",
                     .files = {{"drawing.plt", plot}},
                     .config = SLOW_LINE,
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--cts-low-after", "500"},
                     .during = quit_after_waiting(500),
                     .received = part_of(plot, 500, 516),
                     .modemLines = true});

    // Run with no terminal, from a script or cron, a long wait is told on
    // standard error (here after a second rather than ten), and so is its
    // end: a hold that passes, and a silent plotter whose line is then lost.
    const std::map<std::string, std::optional<std::string>> noticeAfterASecond = {
        {"PENSPOOL_WAIT_NOTICE", "1"}};
    cases.push_back({.name = "XoffHoldWithoutATerminalIsTold",
                     .files = {{"drawing.plt", plot}},
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--hold-xoff-after", "500", "--hold-xoff-for", "3"},
                     .received = exactly(plot),
                     .err = "COM2: held by the plotter (XOFF)\nCOM2: sending again\n",
                     .terminal = false,
                     .environment = noticeAfterASecond});
    cases.push_back({.name = "CtsLowWithoutATerminalIsTold",
                     .files = {{"drawing.plt", plot}},
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--cts-low-after", "500", "--cts-high-after-ms", "3000"},
                     .received = exactly(plot),
                     .err = "COM2: waiting for CTS\nCOM2: sending again\n",
                     .modemLines = true,
                     .terminal = false,
                     .environment = noticeAfterASecond});
    cases.push_back(
        {.name = "SilentPlotterWithoutATerminalIsTold",
         .files = {{"drawing.plt", plot}},
         .config = "COMMUNICATION = (HANDSHAKE=3)\n",
         .words = {"drawing.plt"},
         // Asked twice, two seconds apart, the plotter hangs up.
         .plotterOptions = {"--no-reply", "--faults-for", ".B,.L,.E,.O", "--hangup-after", "6"},
         .received = exactly("\033.E\033.E"),
         .status = 5,
         .err = "COM2: the plotter does not answer\n"
                "COM2: the line to the plotter was lost\n",
         .terminal = false,
         .environment = noticeAfterASecond});

    // With /DELETE nothing is deleted when a signal ends the run mid-file, nor
    // after Ctrl-Break aborted a file: the abort holds for the rest of the run.
    const Step bothKept = [](CaseRun& run) {
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/drawing.plt"));
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/next.plt"));
    };
    // Every way of stopping, in every way the program can be held.
    struct Held {
        std::string name;
        std::vector<std::string> plotterOptions;
        Step hold;
        bool modemLines;
    };
    const std::vector<Held> holds = {
        {"XoffHeld", {"--hold-xoff-after", "500"}, {}, false},
        {"CtsLow", {"--cts-low-after", "500"}, {}, true},
        {"DriverRefusing", {}, stop_the_driver, false},
    };
    struct Stop {
        std::string name;
        Step stop;
    };
    const std::vector<Stop> stops = {
        {"Q", typed("Q")},
        {"CtrlC", typed("\x03")},
        {"CtrlBreak", signalled(SIGINT)},
        {"FiveKeysThenQ", typed("xyz12Q")},
    };
    for (const Held& held : holds) {
        for (const Stop& stop : stops) {
            cases.push_back({.name = held.name + "Then" + stop.name + "StopsAtOnce",
                             .files = {{"drawing.plt", plot}},
                             .config = SLOW_LINE,
                             .words = {"drawing.plt"},
                             .plotterOptions = held.plotterOptions,
                             .during = stopped_at_once(500, held.hold, stop.stop),
                             .received = part_of(plot, 500, 516),
                             .modemLines = held.modemLines});
        }
    }

    for (int signal : {SIGTERM, SIGHUP}) {
        cases.push_back({.name = signal == SIGTERM ? "SigtermMidFile" : "SighupMidFile",
                         .files = {{"drawing.plt", plot}, {"next.plt", small}},
                         .words = {"/DELETE", "drawing.plt", "next.plt"},
                         .during = signal_after(1000, signal),
                         // The plotter ends by itself once the port is closed.
                         .received = part_of(plot, 1000, plot.size() - 1),
                         .status = 128 + signal,
                         .after = bothKept});
    }

    cases.push_back({.name = "SigintIsCtrlBreakMidFile",
                     .files = {{"drawing.plt", plot}, {"next.plt", small}},
                     .words = {"/DELETE", "drawing.plt", "next.plt"},
                     .during = signal_after(1000, SIGINT),
                     .received = cut_then(plot, small),
                     .after = bothKept});

    // A plot file changed while it is sent, as users and their programs do:
    // what reached the plotter is not the drawing that was opened, unless
    // the open file itself stayed as it was. /DELETE removes only the file
    // that was sent whole, under the name it was opened by; the next file
    // is sent and deleted in every case.
    struct Change {
        std::string name;
        std::function<void(const std::string& dir)> change;
        StreamCheck received;
        int status;
        std::string err;
        std::map<std::string, std::string> left;  ///< what the directory then holds
    };
    const std::string other(plot.rbegin(), plot.rend());
    const std::string more = "PU;PA0,0;PD10,10;";
    const std::string size = std::to_string(plot.size());
    const std::string drawing = "{dir}/drawing.plt: ";
    // The old drawing's start, the new one's rest: however far it had got.
    const StreamCheck oldThenNew = [plot, other, small](const std::string& got) {
        std::size_t cut = first_difference(got, plot);
        if (cut < 1000 || got != plot.substr(0, cut) + other.substr(cut) + small)
            return ::testing::AssertionFailure() << "not the old start and the new rest";
        return ::testing::AssertionSuccess();
    };
    const std::vector<Change> changes = {
        {"RenamedOver",
         [other](const std::string& dir) {
             ASSERT_TRUE(write_file(dir + "/drawing.plt.new", other));
             ASSERT_EQ(rename((dir + "/drawing.plt.new").c_str(), (dir + "/drawing.plt").c_str()),
                       0);
         },
         exactly(plot + small),
         0,
         drawing + "not deleted: it was replaced while it was sent\n",
         {{"drawing.plt", other}}},
        {"MovedAwayAndAnotherMovedInUnderAnotherCase",
         [other](const std::string& dir) {
             ASSERT_TRUE(std::filesystem::create_directory(dir + "/archive"));
             ASSERT_EQ(
                 rename((dir + "/drawing.plt").c_str(), (dir + "/archive/drawing.plt").c_str()), 0);
             ASSERT_TRUE(write_file(dir + "/DRAWING.PLT.keep", other));
             ASSERT_EQ(rename((dir + "/DRAWING.PLT.keep").c_str(), (dir + "/Drawing.Plt").c_str()),
                       0);
         },
         exactly(plot + small),
         0,
         drawing + "not deleted: it was moved or removed while it was sent\n",
         {{"archive/drawing.plt", plot}, {"Drawing.Plt", other}}},
        {"Emptied",
         [](const std::string& dir) { ASSERT_EQ(truncate((dir + "/drawing.plt").c_str(), 0), 0); },
         cut_then(plot, small),
         3,
         drawing + "changed while it was sent (shortened from " + size + " to 0 bytes)\n",
         {{"drawing.plt", ""}}},
        {"CutShort",
         [](const std::string& dir) {
             ASSERT_EQ(truncate((dir + "/drawing.plt").c_str(), 2500), 0);
         },
         exactly(plot.substr(0, 2500) + small),
         3,
         drawing + "changed while it was sent (shortened from " + size + " to 2500 bytes)\n",
         {{"drawing.plt", plot.substr(0, 2500)}}},
        {"RewrittenInPlaceAtItsLength",
         [other](const std::string& dir) {
             int fd = open((dir + "/drawing.plt").c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0),
                       static_cast<ssize_t>(other.size()));
             close(fd);
         },
         oldThenNew,
         3,
         drawing + "changed while it was sent (rewritten)\n",
         {{"drawing.plt", other}}},
        {"StillBeingWritten",
         [more](const std::string& dir) {
             ASSERT_TRUE(std::ofstream(dir + "/drawing.plt", std::ios::binary | std::ios::app)
                         << more);
         },
         exactly(plot + more + small),
         3,
         drawing + "changed while it was sent (grown from " + size + " to " +
             std::to_string(plot.size() + more.size()) + " bytes)\n",
         {{"drawing.plt", plot + more}}},
    };
    for (const Change& c : changes) {
        cases.push_back({.name = "PlotFile" + c.name + "WhileSent",
                         .files = {{"drawing.plt", plot}, {"next.plt", small}},
                         .words = {"/DELETE", "drawing.plt", "next.plt"},
                         .prepare = [](CaseRun& run) { make_old(run.dir + "/drawing.plt"); },
                         .during = while_paused(1000, [c](CaseRun& run) { c.change(run.dir); }),
                         .received = c.received,
                         .status = c.status,
                         .err = c.err,
                         .after =
                             [c](CaseRun& run) {
                                 for (const auto& [name, content] : c.left) {
                                     EXPECT_EQ(read_file(run.dir + "/" + name), content) << name;
                                 }
                                 EXPECT_FALSE(std::filesystem::exists(run.dir + "/next.plt"));
                             }});
    }

    // A directive that the file ends in, its ";" never come: nothing of it
    // reaches the plotter, and the file is not sent whole.
    const std::string directive = origin_directive("1,0,0,3000,2000");
    cases.push_back({.name = "PlotFileEndsInsideADirective",
                     .files = {{"cut.plt", "IN;" + directive.substr(0, directive.size() - 1) +
                                               PLACED_BODY.substr(0, PLACED_BODY.find(';'))},
                               {"next.plt", small}},
                     .config = HP_PLOTTER,
                     .words = {"/DELETE", "cut.plt", "next.plt"},
                     .received = exactly("IN;" + small),
                     .status = 3,
                     .err = "{dir}/cut.plt: not sent whole: the plot-origin directive at its end "
                            "has no closing \";\"\n",
                     .after = [](CaseRun& run) {
                         EXPECT_TRUE(std::filesystem::exists(run.dir + "/cut.plt"));
                         EXPECT_FALSE(std::filesystem::exists(run.dir + "/next.plt"));
                     }});

    // The program reads files as the user who runs it; root reads any file,
    // so under root the program runs as nobody.
    const bool root = geteuid() == 0;
    cases.push_back({.name = "PlotFileUnreadable",
                     .files = {{"secret.plt", plot}, {"next.plt", small}},
                     .words = {"secret.plt", "next.plt"},
                     .prepare =
                         [root](CaseRun& run) {
                             ASSERT_EQ(chmod((run.dir + "/secret.plt").c_str(), 0), 0);
                             if (root) {
                                 ASSERT_EQ(chmod(run.dir.c_str(), 0755), 0);
                                 ASSERT_EQ(chmod(run.plotter.line().c_str(), 0666), 0);
                             }
                         },
                     .received = exactly(small),
                     .status = 3,
                     .out = "Cannot open plotfile [{dir}/secret.plt]\n",
                     .runAsUser = root ? 65534 : -1});

    cases.push_back(
        {.name = "ConfigurationFileIsADirectory",
         .files = {{"drawing.plt", small}},
         .words = {"drawing.plt"},
         .prepare =
             [](CaseRun& run) {
                 ASSERT_TRUE(std::filesystem::create_directory(run.dir + "/plotter.plt"));
             },
         .received = exactly(small),
         .after =
             [](CaseRun& run) {
                 EXPECT_TRUE(row_showed(run, 19, 23, "Plotter configuration file : [NONE]"));
             }});

    // A FIFO where a file is expected is a file that cannot be opened: an
    // open that waited for a writer would hang every run.
    auto make_fifo = [](const std::string& name) {
        return [name](CaseRun& run) { ASSERT_EQ(mkfifo((run.dir + "/" + name).c_str(), 0600), 0); };
    };
    cases.push_back({.name = "ConfigurationFileIsAFifo",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .prepare = make_fifo("plotter.plt"),
                     .received = exactly(small),
                     .after = [](CaseRun& run) {
                         EXPECT_TRUE(
                             row_showed(run, 19, 23, "Plotter configuration file : [NONE]"));
                     }});
    cases.push_back({.name = "MessageFileIsAFifo",
                     .files = {{"drawing.plt", small}},
                     .words = {"missing.plt", "drawing.plt"},
                     .prepare = make_fifo("plotutil.rsc"),
                     .received = exactly(small),
                     .status = 3,
                     .out = "Cannot open plotfile [{dir}/missing.plt]\n"});
    cases.push_back({.name = "PlotFileIsAFifo",
                     .files = {{"drawing.plt", small}},
                     .words = {"pipe.plt", "drawing.plt"},
                     .prepare = make_fifo("pipe.plt"),
                     .received = exactly(small),
                     .status = 3,
                     .out = "Cannot open plotfile [{dir}/pipe.plt]\n"});
    cases.push_back({.name = "ResponseFileIsAFifo",
                     .files = {{"drawing.plt", small}},
                     .words = {"@list.rsp", "drawing.plt"},
                     .prepare = make_fifo("list.rsp"),
                     .received = exactly(""),
                     .status = 1,
                     .err = "Can't open response file -> \"@list.rsp\"\n",
                     .sends = false});

    std::string placeholders;
    for (int line = 0; line < 23; ++line) placeholders += "%n%s%s%s\n";
    cases.push_back({.name = "MessageFileOfPlaceholders",
                     .files = {{"plotutil.rsc", placeholders}, {"drawing.plt", small}},
                     .words = {"missing.plt", "drawing.plt"},
                     .received = exactly(small),
                     .status = 3,
                     // Each placeholder takes the argument in its place when the kinds
                     // agree, and is shown as written otherwise.
                     .out = "%n{dir}/missing.plt%s%s",
                     .after = [](CaseRun& run) {
                         EXPECT_TRUE(row_showed(run, 2, 37, "%n%s%s%s"));
                         EXPECT_TRUE(row_showed(run, 13, 37, "%n%s%s%s"));
                         // The configuration line and the handshake line each take a
                         // replaced text (NONE, the handshake name) as their text.
                         EXPECT_TRUE(row_showed(run, 19, 34, "%n%n%s%s%s%s%s"));
                         EXPECT_TRUE(row_showed(run, 20, 36, "%n%s%sNONE"));
                         EXPECT_TRUE(row_showed(run, 21, 34, "%n%n%s%s%s%s%s"));
                     }});

    cases.push_back({.name = "ResponseFileNestsItself",
                     .files = {{"self.rsp", "drawing.plt\n@self.rsp\n"}, {"drawing.plt", small}},
                     .words = {"@self.rsp"},
                     .received = exactly(""),
                     .status = 1,
                     .err = "Response file nest level exceeded (3).\n",
                     .sends = false});
    cases.push_back({.name = "ResponseFileMissing",
                     .files = {{"drawing.plt", small}},
                     .words = {"@missing.rsp", "drawing.plt"},
                     .received = exactly(""),
                     .status = 1,
                     .err = "Can't open response file -> \"@missing.rsp\"\n",
                     .sends = false});
    cases.push_back({.name = "UnknownSwitch",
                     .files = {{"drawing.plt", small}},
                     .words = {"/X", "drawing.plt"},
                     .received = exactly(""),
                     .status = 1,
                     // Then the list of switches.
                     .err = "penspool: unknown switch \"/X\"\n\nUsage: penspool [switches] ",
                     .errBegins = true,
                     .sends = false});

    std::string words;
    for (int i = 0; i < 9999; ++i) words += "/NOMODEM ";
    cases.push_back({.name = "TenThousandOptionWords",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .received = exactly(small),
                     .after =
                         [](CaseRun& run) {
                             EXPECT_TRUE(row_showed(run, 21, 10,
                                                    "Handshake=Direct Control (CTS/RTS), No "
                                                    "Modem Controls, Delay=7"));
                         },
                     .environment = {{"PENSPOOL_OPT", words + "/DELAY=7"}}});

    std::vector<PlotFile> many;
    std::vector<std::string> names;
    std::string all;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "f" + std::to_string(1000 + i).substr(1) + ".plt";
        std::string content = "PA" + std::to_string(i) + "," + std::to_string(i) + ";\n";
        many.push_back({name, content});
        names.push_back(name);
        all += content;
    }
    cases.push_back({.name = "ThousandPlotFiles",
                     .files = many,
                     .config = "COMMUNICATION = (BAUD=38400)\n",
                     .words = names,
                     .received = exactly(all)});
    return cases;
}

class FaultTest : public ::testing::TestWithParam<E2eCase> {};

// The port is driven within 16 bytes of the modem lines in every case.
void expect_lines_honoured(const E2eCase&, CaseRun& run) {
    EXPECT_LE(run.plotter.stats().bytesWhileCtsOrDsrOff, 16) << run.plotter.stats().json;
}

TEST_P(FaultTest, EndsAsDesigned) {
    run_case(GetParam(), {built_tools(), RUN_DEADLINE, expect_lines_honoured});
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                             return info.param.name;
                         });

// --- Delivery proof ---------------------------------------------------

// The highest line rate the configuration offers: 5760 bytes a second.
const std::string FAST_LINE = "COMMUNICATION = (BAUD=57600)\n";
constexpr std::size_t BYTES_PER_SECOND = 5760;

// Sends `content` as one plot file at the highest rate and compares what
// the plotter received with it by hash.
void expect_delivered(const std::string& content) {
    Tools tools = built_tools();
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("data.plt"), content));
    ASSERT_TRUE(write_file(dir.file("plotter.plt"), FAST_LINE));
    VirtualPlotter plotter(tools, dir.path);
    ASSERT_TRUE(plotter.start({})) << plotter.error();
    Terminal terminal;
    ASSERT_TRUE(terminal.start(spool_command(tools, dir.path, plotter, {"data.plt"})))
        << terminal.error();
    auto deadline = std::chrono::milliseconds(60000 + content.size() * 2000 / BYTES_PER_SECOND);
    ExitStatus status = terminal.wait_exit(deadline);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(terminal_restored(terminal));
    ASSERT_TRUE(plotter.finish(true));
    std::string received = plotter.received();
    EXPECT_EQ(received.size(), content.size());
    EXPECT_EQ(hash_of(received), hash_of(content))
        << "first difference at " << first_difference(received, content);
    EXPECT_EQ(plotter.stats().bytesLost, 0) << plotter.stats().json;
    EXPECT_LE(plotter.stats().maxBytesAfterXoff, 16) << plotter.stats().json;
}

TEST(DeliveryProofTest, EveryByteValueArrivesUnchanged) {
    expect_delivered(every_byte_value(64));
}

// 256 KiB take some 45 s at 57600 baud.
TEST(DeliveryProofTest, LongHpglFileArrivesUnchanged) {
    expect_delivered(long_hpgl(256 * 1024));
}

// Ten megabytes take half an hour at 57600 baud, the fastest line the
// configuration can ask for, so this one runs only on request.
TEST(DeliveryProofTest, TenMegabyteHpglFileArrivesUnchanged) {
    if (std::getenv("PENSPOOL_E2E_TEN_MEGABYTES") == nullptr) {
        GTEST_SKIP() << "takes 30 minutes at 57600 baud; run with PENSPOOL_E2E_TEN_MEGABYTES=1 "
                        "and --gtest_filter=DeliveryProofTest.Ten*";
    }
    expect_delivered(long_hpgl(10 * 1024 * 1024));
}

}  // namespace
}  // namespace penspool::e2e
