// The buffer query against the virtual plotter over a real pty: every byte
// through an adapter that drops the plotter's XOFF, a plotter that does not
// answer, one that reports an error or answers nonsense, and the abort that
// makes the plotter stop drawing what it holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds RUN_DEADLINE{120000};

const std::string STOP_THE_PEN = "\033.KPU;";

// Among the queries, a part of `plot` that is neither empty nor whole, then
// the discard and the pen lift.
StreamCheck cut_then_stopped(std::string plot) {
    return [plot](const std::string& received) {
        if (!received.ends_with(STOP_THE_PEN))
            return ::testing::AssertionFailure() << "no ESC .K and PU; at the end";
        std::string sent = without_queries(received.substr(0, received.size() - 6));
        if (sent.empty() || sent.size() >= plot.size() || !plot.starts_with(sent)) {
            return ::testing::AssertionFailure()
                   << "the " << sent.size() << " bytes sent are not a part of the plot";
        }
        return ::testing::AssertionSuccess();
    };
}

// Only the question for the plotter's last error, asked again and again.
StreamCheck asked_again_then_stopped() {
    return [](const std::string& received) {
        if (!received.ends_with(STOP_THE_PEN))
            return ::testing::AssertionFailure() << "no ESC .K and PU; at the end";
        std::string asked = received.substr(0, received.size() - STOP_THE_PEN.size());
        if (asked.size() < 6 || !without_queries(asked).empty() ||
            asked.find(BUFFER_QUERIES[0]) != std::string::npos)
            return ::testing::AssertionFailure() << "not ESC .E asked again: " << asked.size();
        return ::testing::AssertionSuccess();
    };
}

// A drawing with device-control instructions of its own, which no question
// may break.
std::string plot_with_device_control(std::size_t size) {
    return "\033.(\033.I81;;17:" + plain_plot(size) + "\033.)";
}

const std::string BUFFER_QUERY = "COMMUNICATION = (BAUD=9600, HANDSHAKE=3)\n";
// 1920 bytes a second into a plotter that draws 1000 and whose XOFF never
// reaches the line.
const std::string FAST_BUFFER_QUERY = "COMMUNICATION = (BAUD=19200, HANDSHAKE=3)\n";
const std::vector<std::string> DROPPING_ADAPTER = {"--baud",      "19200", "--buffer",   "1024",
                                                   "--plot-rate", "1000",  "--drop-xoff"};
// A plotter that draws 300 bytes a second, so that its buffer is full when
// the user stops; as plotters set up for the buffer query are, it sends no
// XON/XOFF.
const std::vector<std::string> SLOW_PLOTTER = {"--baud",      "9600", "--buffer",    "1024",
                                               "--plot-rate", "300",  "--handshake", "none"};

Step stop_after(std::size_t bytes, Step stop) {
    return [bytes, stop](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(bytes));
        stop(run);
    };
}

std::vector<E2eCase> buffer_query_cases() {
    std::vector<E2eCase> cases;
    const std::string drawing = plot_with_device_control(6000);
    const std::string next = "IN;SP1;PU0,0;PD100,100;PU;SP0;";
    const std::string handshakeRow = "Handshake=Buffer query, No Modem Controls";

    cases.push_back({.name = "DroppingAdapterLosesNothing",
                     .files = {{"drawing.plt", drawing}},
                     .config = FAST_BUFFER_QUERY,
                     .words = {"drawing.plt"},
                     .plotterOptions = DROPPING_ADAPTER,
                     .received = plot_among_queries(drawing),
                     .rows = {{21, 20, handshakeRow}},
                     .after = [](CaseRun& run) {
                         EXPECT_GT(run.plotter.stats().xoffCount, 0)
                             << "the plotter never wanted to hold the line off";
                     }});

    cases.push_back({.name = "PlotterThatDoesNotAnswerThenQ",
                     .files = {{"drawing.plt", drawing}},
                     .config = BUFFER_QUERY,
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--no-reply", "--faults-for", ".B,.L,.E,.O"},
                     .during =
                         [](CaseRun& run) {
                             ASSERT_TRUE(run.terminal.wait_for([&] {
                                 return row_showed(run, 16, 27, "The plotter does not answer");
                             })) << run.terminal.dump();
                             run.terminal.send_keys("q");
                         },
                     .received = asked_again_then_stopped(),
                     .rows = {{16, 27, "The plotter does not answer"}}});

    const Step bothKept = [](CaseRun& run) {
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/drawing.plt"));
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/next.plt"));
    };
    cases.push_back({.name = "PlotterReportsAnError",
                     .files = {{"drawing.plt", drawing}, {"next.plt", next}},
                     .config = BUFFER_QUERY,
                     .words = {"/DELETE", "drawing.plt", "next.plt"},
                     .plotterOptions = {"--inject-error", "16", "--inject-error-after", "100"},
                     .received = plot_among_queries(drawing),
                     .status = 14,
                     .out = "\nThe plotter reports error 16: input buffer overflow\n\n\n",
                     .after = bothKept});

    cases.push_back({.name = "AnswerThatCannotBeRead",
                     .files = {{"drawing.plt", drawing}, {"next.plt", next}},
                     .config = BUFFER_QUERY,
                     .words = {"/DELETE", "drawing.plt", "next.plt"},
                     .plotterOptions = {"--garbage-reply", "--faults-for", ".B"},
                     .received = exactly("\033.E\033.B"),
                     .status = 13,
                     .out = "\nInvalid buffer status returned from plotter\n\n\n",
                     .after = bothKept});

    // The plotter throws its buffer away and lifts the pen; the next file
    // goes as usual.
    struct Stop {
        std::string name;
        Step stop;
    };
    const std::vector<Stop> stops = {
        {"Q", [](CaseRun& run) { run.terminal.send_keys("Q"); }},
        {"CtrlBreak", [](CaseRun& run) { run.terminal.signal_child(SIGINT); }},
    };
    for (const Stop& stop : stops) {
        cases.push_back({.name = stop.name + "StopsThePen",
                         .files = {{"drawing.plt", drawing}},
                         .config = BUFFER_QUERY,
                         .words = {"drawing.plt"},
                         .plotterOptions = SLOW_PLOTTER,
                         .during = stop_after(2500, stop.stop),
                         .received = cut_then_stopped(drawing),
                         .after = [](CaseRun& run) {
                             EXPECT_EQ(run.plotter.stats().bufferDiscards, 1);
                             EXPECT_GT(run.plotter.stats().bytesDiscarded, 0)
                                 << "the plotter held nothing to discard";
                         }});
    }

    // After the last byte the time left is what the plotter still holds,
    // at the rate it draws (for a file that is not HP-GL, whose drawing is
    // not read: an HP-GL file's time is that of its drawing).
    const std::string slowDrawing = postscript_text(3000);
    cases.push_back({.name = "TimeLeftAfterTheLastByteIsWhatThePlotterHolds",
                     .files = {{"drawing.plt", slowDrawing}},
                     .config = BUFFER_QUERY,
                     .words = {"drawing.plt"},
                     .plotterOptions = SLOW_PLOTTER,
                     .during =
                         [size = slowDrawing.size()](CaseRun& run) {
                             const std::regex holds(" *The plotter still holds ([0-9]+) bytes *");
                             const std::regex timeLeft(
                                 " *" + std::to_string(size) + " of " + std::to_string(size) +
                                 " bytes, ([0-9]+) bytes/s, ([0-9]+):([0-9][0-9]) left *");
                             std::smatch held;
                             std::smatch figures;
                             std::string plotterRow;
                             std::string timeRow;
                             ASSERT_TRUE(run.terminal.wait_for([&] {
                                 plotterRow = run.terminal.row_text(16);
                                 timeRow = run.terminal.row_text(11);
                                 return std::regex_match(plotterRow, held, holds) &&
                                        std::regex_match(timeRow, figures, timeLeft) &&
                                        std::stol(held[1]) > 300;
                             })) << run.terminal.dump();
                             long rate = std::stol(figures[1]);
                             long left = std::stol(figures[2]) * 60 + std::stol(figures[3]);
                             EXPECT_NEAR(rate, 300, 60) << timeRow;
                             // The two rows change a quarter of a second apart at most.
                             EXPECT_NEAR(left, std::stol(held[1]) / 300.0, 1.5) << timeRow << "\n"
                                                                                << plotterRow;
                         },
                     .received = plot_among_queries(slowDrawing)});
    return cases;
}

class BufferQueryE2eTest : public ::testing::TestWithParam<E2eCase> {};

TEST_P(BufferQueryE2eTest, EndsAsDesigned) {
    run_case(GetParam(), {built_tools(), RUN_DEADLINE});
}

INSTANTIATE_TEST_SUITE_P(BufferQuery, BufferQueryE2eTest, ::testing::ValuesIn(buffer_query_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                             return info.param.name;
                         });

// What the buffer query is for: through the same adapter, XON/XOFF loses
// bytes, as every sender that waits for an XOFF does.
TEST(DroppingAdapterTest, LosesBytesWithXonXoff) {
    Tools tools = built_tools();
    TempDir dir;
    std::string drawing = plain_plot(6000);
    ASSERT_TRUE(write_files(dir.path, {{"drawing.plt", drawing}},
                            "COMMUNICATION = (BAUD=19200, HANDSHAKE=1)\n"));
    VirtualPlotter plotter(tools, dir.path);
    ASSERT_TRUE(plotter.start(DROPPING_ADAPTER)) << plotter.error();
    ExitStatus status =
        run_without_terminal(spool_command(tools, dir.path, plotter, {"drawing.plt"}), RUN_DEADLINE)
            .status;
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    ASSERT_TRUE(plotter.finish(true));
    EXPECT_GT(plotter.stats().bytesLost, 0) << plotter.stats().json;
    EXPECT_EQ(plotter.stats().ioError, 16) << plotter.stats().json;
}

}  // namespace
}  // namespace penspool::e2e
