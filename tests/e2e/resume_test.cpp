// A drawing stopped part-way and sent again with /RESUME, judged by what the
// virtual plotter's pen drew: the drawing sent whole, the run that stops,
// and the resumed run, the last two into one stroke file. The parts must
// draw the whole drawing; after Q with the buffer query nothing twice, after
// any other stop only what lies between the resume point and what was sent.
// The plotter is reached as /dev/ttyS1 in every run, so the record of the
// stopped run is the resumed run's.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/plotter_run.h"
#include "harness/strokes.h"
#include "harness/terminal.h"
#include "resume/resume_point.h"
#include "resume/resume_record.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::e2e {
namespace {

const std::string EXAMPLES = EXAMPLES_DIR;
const std::string HP2XX_FILES = EXAMPLES + "/../tests/data/hp2xx";
constexpr const char* DEVICE = "/dev/ttyS1";
constexpr std::chrono::milliseconds RUN_DEADLINE{120000};
// The pen draws slowly enough that the plotter's buffer is still full when
// the run stops; the line itself is fast.
const std::vector<std::string> DRAWING = {"--draw-speed", "200,400,4,2,5"};
const std::string BUFFER_QUERY = "COMMUNICATION = (HANDSHAKE=3)\n";
const std::string XON_XOFF = "COMMUNICATION = (HANDSHAKE=2)\n";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

enum class StopKind { KEY_Q, LINE_LOST, KILLED };

struct ResumeCase {
    std::string name;
    std::string file;    ///< the plot file
    std::string config;  ///< plotter.plt: the handshake
    StopKind stop;
    double at;  ///< the stop, as a share of the file's bytes received
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class ResumeE2eTest : public ::testing::Test {
  protected:
    struct Ran {
        ExitStatus status;
        std::string err;
        std::string screen;  ///< everything written on the terminal
    };

    // One run of penspool with `words` against a fresh plotter started with
    // `options` and its stroke file; `during` acts while it runs.
    Ran run(const std::vector<std::string>& words, std::vector<std::string> options,
            const std::function<void(VirtualPlotter&, Terminal&)>& during = {},
            const std::string& answers = "") {
        VirtualPlotter plotter(built_tools(), dir.path);
        options.insert(options.end(), DRAWING.begin(), DRAWING.end());
        if (!plotter.start(options)) {
            ADD_FAILURE() << plotter.error();
            return {};
        }
        Command command = spool_command(built_tools(), dir.path, plotter, words);
        reach_plotter_as(command, built_tools(), plotter, DEVICE, dir.path);
        if (!answers.empty()) {
            std::ofstream(dir.file("answers")) << answers;
            command.stdinPath = dir.file("answers");
        }
        Terminal terminal;
        if (!terminal.start(command)) {
            ADD_FAILURE() << terminal.error();
            return {};
        }
        if (during)
            during(plotter, terminal);
        Ran ran{terminal.wait_exit(RUN_DEADLINE), file_bytes(spool_output_path(dir.path, "err")),
                terminal.raw_output()};
        EXPECT_TRUE(plotter.finish(true, RUN_DEADLINE));
        return ran;
    }

    // The strokes of `file` sent whole.
    std::vector<StrokeMark> whole(const std::string& file, const std::string& config) {
        std::filesystem::copy_file(file, dir.file("drawing.plt"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(dir.file("plotter.plt")) << config;
        Ran ran = run({"drawing.plt"}, {"--strokes", dir.file("whole.strokes")});
        EXPECT_TRUE(ran.status.exited && ran.status.code == 0) << ran.err;
        StrokeFile strokes = read_stroke_file(dir.file("whole.strokes"));
        EXPECT_EQ(strokes.error, "");
        return marks_of(strokes, 1);
    }

    // The one record in the state directory.
    bool read_record(ResumeRecord& record) {
        const std::string records = dir.file("state/penspool");
        if (!std::filesystem::is_directory(records))
            return false;
        for (const auto& entry : std::filesystem::directory_iterator(records)) {
            if (parse_resume_record(file_bytes(entry.path()), record))
                return true;
        }
        return false;
    }

    ScopedTempDir dir{"resume"};
};

class ResumeStopTest : public ResumeE2eTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeStopTest, PartsDrawTheWholeDrawing) {
    const ResumeCase& c = GetParam();
    const std::string plot = file_bytes(c.file);
    const std::vector<StrokeMark> drawnWhole = whole(c.file, c.config);
    ASSERT_FALSE(drawnWhole.empty());
    const auto stopAt = static_cast<std::size_t>(static_cast<double>(plot.size()) * c.at);

    std::vector<std::string> options = {"--strokes", dir.file("parts.strokes")};
    if (c.stop == StopKind::LINE_LOST)
        options.insert(options.end(), {"--hangup-after", std::to_string(stopAt)});
    Ran stopped = run({"drawing.plt"}, options, [&](VirtualPlotter& plotter, Terminal& terminal) {
        if (c.stop == StopKind::LINE_LOST)
            return;
        ASSERT_TRUE(plotter.wait_received(stopAt, RUN_DEADLINE));
        if (c.stop == StopKind::KEY_Q)
            terminal.send_keys("Q");
        else
            terminal.signal_child(SIGKILL);
    });
    ResumeRecord record;
    ASSERT_TRUE(read_record(record)) << "no record after the stop; " << stopped.err;
    EXPECT_LE(record.drawnTo, record.sentTo);
    EXPECT_LT(record.drawnTo, static_cast<std::int64_t>(plot.size()));

    Ran resumed = run({"/RESUME", "drawing.plt"},
                      {"--strokes", dir.file("parts.strokes"), "--strokes-append"}, {}, "\n");
    EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.err;
    EXPECT_NE(resumed.screen.find("Resuming drawing.plt at "), std::string::npos);
    EXPECT_FALSE(read_record(record)) << "the record stays after the file went whole";

    StrokeFile parts = read_stroke_file(dir.file("parts.strokes"));
    ASSERT_EQ(parts.error, "");
    StrokeComparison compared =
        compare_strokes(drawnWhole, {marks_of(parts, 1), marks_of(parts, 2)});
    EXPECT_TRUE(parts_draw_the_whole(compared));
    if (c.stop == StopKind::KEY_Q && c.config == BUFFER_QUERY) {
        EXPECT_TRUE(nothing_drawn_twice(compared));
    } else {
        // Strokes after the resume point, up to what was sent, may come twice.
        ResumePoint point;
        ASSERT_TRUE(find_resume_point_in_file(c.file, record.drawnTo, {}, point));
        EXPECT_TRUE(
            twice_only_among(compared, marks_by_bytes(drawnWhole, point.goOnFrom, record.sentTo)));
    }
}

std::vector<ResumeCase> stop_cases() {
    const std::string rosette = EXAMPLES + "/rosette.plt";
    const std::string window = HP2XX_FILES + "/win_1.hp";
    const std::string fill = HP2XX_FILES + "/fill.plt";
    return {
        {"QEarlyWithBufferQuery", rosette, BUFFER_QUERY, StopKind::KEY_Q, 0.3},
        {"QLateWithBufferQuery", window, BUFFER_QUERY, StopKind::KEY_Q, 0.8},
        {"QMiddleWithXonXoff", fill, XON_XOFF, StopKind::KEY_Q, 0.5},
        {"LineLostMiddleWithBufferQuery", window, BUFFER_QUERY, StopKind::LINE_LOST, 0.5},
        {"LineLostEarlyWithXonXoff", rosette, XON_XOFF, StopKind::LINE_LOST, 0.3},
        {"KilledLateWithXonXoff", window, XON_XOFF, StopKind::KILLED, 0.8},
        {"KilledMiddleWithBufferQuery", fill, BUFFER_QUERY, StopKind::KILLED, 0.5},
    };
}

INSTANTIATE_TEST_SUITE_P(Stops, ResumeStopTest, ::testing::ValuesIn(stop_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace penspool::e2e
