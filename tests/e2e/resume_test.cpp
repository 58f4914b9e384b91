// A drawing stopped part-way and sent again with /RESUME, judged by what the
// virtual plotter's pen drew: the drawing sent whole, the run that stops,
// and the resumed run, the last two into one stroke file. The parts must
// draw the whole drawing; after Q with the buffer query no stroke twice (only
// the characters of a label cut short, which goes again whole), after any
// other stop only what lies between the resume point and what was sent.
// The plotter is reached as /dev/ttyS1 in every run, so the record of the
// stopped run is the resumed run's.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
const std::vector<std::string> DRAWING = {"--draw-speed", "200,400,4,2,5", "--buffer", "256"};
const std::string BUFFER_QUERY = "COMMUNICATION = (HANDSHAKE=3)\n";
const std::string XON_XOFF = "COMMUNICATION = (HANDSHAKE=1)\n";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<StrokeMark> characters_of(const std::vector<StrokeMark>& marks) {
    std::vector<StrokeMark> characters;
    std::copy_if(marks.begin(), marks.end(), std::back_inserter(characters),
                 [](const StrokeMark& m) { return m.label; });
    return characters;
}

enum class StopKind { KEY_Q, LINE_LOST, KILLED };

struct ResumeCase {
    std::string name;
    std::string file;    ///< the plot file
    std::string config;  ///< plotter.plt: the handshake
    StopKind stop;
    double at;  ///< the stop, as a share of the file's bytes received
    /// Why the case does not hold yet, where it does not: it is skipped.
    std::string open{};
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class ResumeE2eTest : public ::testing::Test {
  protected:
    struct Ran {
        ExitStatus status;
        std::string err;
        std::string screen;    ///< everything written on the terminal
        std::string received;  ///< by the plotter
    };

    // `content` as drawing.plt, sent with `config` until the line hangs up
    // after `stopAt` bytes: the record it leaves.
    ResumeRecord stop_part_way(const std::string& content, const std::string& config,
                               std::size_t stopAt) {
        std::ofstream(dir.file("drawing.plt"), std::ios::binary) << content;
        std::ofstream(dir.file("plotter.plt")) << config;
        run({"drawing.plt"}, {"--hangup-after", std::to_string(stopAt)});
        ResumeRecord record;
        EXPECT_TRUE(read_record(record));
        return record;
    }

    // One run of penspool with `words` against a fresh plotter started with
    // `options` and its stroke file; `during` acts while it runs.
    Ran run(const std::vector<std::string>& words, std::vector<std::string> options,
            const std::function<void(VirtualPlotter&, Terminal&)>& during = {},
            const std::optional<std::string>& answers = {}, bool asDevice = true) {
        VirtualPlotter plotter(built_tools(), dir.path);
        options.insert(options.end(), DRAWING.begin(), DRAWING.end());
        if (!plotter.start(options)) {
            ADD_FAILURE() << plotter.error();
            return {};
        }
        Command command = spool_command(built_tools(), dir.path, plotter, words);
        if (asDevice)
            reach_plotter_as(command, built_tools(), plotter, DEVICE, dir.path);
        if (answers) {
            std::ofstream(dir.file("answers")) << *answers;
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
                terminal.raw_output(), ""};
        // A plotter that never had a sender is stopped.
        ran.received = plotter.received();
        EXPECT_TRUE(plotter.finish(!ran.received.empty(), RUN_DEADLINE));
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
    if (!c.open.empty())
        GTEST_SKIP() << c.open;
    const std::string plot = file_bytes(c.file);
    const std::vector<StrokeMark> drawnWhole = whole(c.file, c.config);
    ASSERT_FALSE(drawnWhole.empty());
    const auto stopAt = static_cast<std::size_t>(static_cast<double>(plot.size()) * c.at);

    std::vector<std::string> options = {"--strokes", dir.file("parts.strokes")};
    if (c.stop == StopKind::LINE_LOST)
        options.insert(options.end(), {"--hangup-after", std::to_string(stopAt)});
    std::int64_t handed = 0;  // what the stopped run's plotter received
    Ran stopped = run({"drawing.plt"}, options, [&](VirtualPlotter& plotter, Terminal& terminal) {
        if (c.stop == StopKind::LINE_LOST)
            return;
        ASSERT_TRUE(plotter.wait_received(stopAt, RUN_DEADLINE));
        if (c.stop == StopKind::KEY_Q)
            terminal.send_keys("Q");
        else
            terminal.signal_child(SIGKILL);
    });
    handed = static_cast<std::int64_t>(file_bytes(dir.file("plotter.capture")).size());
    ResumeRecord record;
    ASSERT_TRUE(read_record(record)) << "no record after the stop; " << stopped.err;
    EXPECT_LE(record.drawnTo, record.sentTo);
    EXPECT_LT(record.drawnTo, static_cast<std::int64_t>(plot.size()));

    Ran resumed = run({"/RESUME", "drawing.plt"},
                      {"--strokes", dir.file("parts.strokes"), "--strokes-append"}, {}, "\n");
    EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.err;
    EXPECT_NE(resumed.screen.find("Resuming " + dir.file("drawing.plt") + " at "),
              std::string::npos);
    EXPECT_FALSE(read_record(record)) << "the record stays after the file went whole";

    StrokeFile parts = read_stroke_file(dir.file("parts.strokes"));
    ASSERT_EQ(parts.error, "");
    // A stop inside a number leaves the plotter an instruction cut short,
    // which the end of its line carries out: the stopped run's marks are
    // those of the bytes before its last. After Q with the buffer query the
    // discard threw that instruction away, and every mark counts.
    const bool discarded = c.stop == StopKind::KEY_Q && c.config == BUFFER_QUERY;
    const std::vector<StrokeMark> first = marks_of(parts, 1);
    const std::int64_t lastByte =
        std::max_element(first.begin(), first.end(), [](const auto& a, const auto& b) {
            return a.byte < b.byte;
        })->byte;
    StrokeComparison compared = compare_strokes(
        drawnWhole,
        {discarded ? first : marks_by_bytes(first, 0, lastByte - 1), marks_of(parts, 2)});
    SCOPED_TRACE("L " + std::to_string(record.drawnTo) + ", U " + std::to_string(record.sentTo));
    EXPECT_TRUE(parts_draw_the_whole(compared));
    ResumePoint point;
    ASSERT_TRUE(find_resume_point_in_file(c.file, record.drawnTo, {}, point));
    SCOPED_TRACE("resume point " + std::to_string(point.goOnFrom));
    if (discarded) {
        // The plotter said what it held as it threw it away: no stroke comes
        // twice, only the characters of a label it was drawing, which goes
        // again whole.
        EXPECT_EQ(record.drawnTo, record.sentTo);
        EXPECT_TRUE(twice_only_among(
            compared, characters_of(marks_by_bytes(drawnWhole, point.goOnFrom, record.drawnTo))));
    } else {
        // Strokes after the resume point, up to what was sent, may come twice.
        // A killed run sent on after the record it left last was kept.
        const std::int64_t sent = c.stop == StopKind::KILLED ? handed : record.sentTo;
        EXPECT_TRUE(twice_only_among(compared, marks_by_bytes(drawnWhole, point.goOnFrom, sent)));
    }
}

// A file changed since it stopped is refused whole, naming the change; a
// record of another device is never used; a file that is not HP-GL goes
// whole only after a yes, and no answer at all ends the run.
TEST_F(ResumeE2eTest, ARecordIsUsedOnlyForItsOwnFileAndDevice) {
    const std::string plot = file_bytes(EXAMPLES + "/rosette.plt");
    stop_part_way(plot, XON_XOFF, 2000);

    Ran elsewhere = run({"/RESUME", "drawing.plt"}, {}, {}, "\n", false);
    EXPECT_TRUE(elsewhere.status.exited && elsewhere.status.code == 0) << elsewhere.err;
    EXPECT_EQ(elsewhere.received, plot) << "another device's record was used";
    ResumeRecord record;
    EXPECT_TRUE(read_record(record)) << "the record of the device it stopped on went";

    std::ofstream(dir.file("drawing.plt"), std::ios::app) << "PU;";
    Ran changed = run({"/RESUME", "drawing.plt"}, {}, {}, "\n");
    EXPECT_TRUE(changed.status.exited && changed.status.code == 3) << changed.err;
    EXPECT_NE(changed.err.find("not resumed, nothing sent: its size changed"), std::string::npos)
        << changed.err;
    EXPECT_EQ(changed.received, "");
}

TEST_F(ResumeE2eTest, AFileThatIsNotHpglGoesWholeOnlyAfterAYes) {
    std::string postscript = "%!PS-Adobe-3.0\n";
    while (postscript.size() < 3000) postscript += "newpath 100 100 moveto 200 200 lineto stroke\n";
    ResumeRecord record = stop_part_way(postscript, XON_XOFF, 1500);
    EXPECT_FALSE(record.hpgl);

    Ran unanswered = run({"/RESUME", "drawing.plt"}, {}, {}, "");
    EXPECT_TRUE(unanswered.status.exited && unanswered.status.code == 7) << unanswered.err;
    EXPECT_EQ(unanswered.received, "");
    Ran declined = run({"/RESUME", "drawing.plt"}, {}, {}, "n\n");
    EXPECT_TRUE(declined.status.exited && declined.status.code == 3) << declined.err;
    EXPECT_EQ(declined.received, "");
    Ran accepted = run({"/RESUME", "drawing.plt"}, {}, {}, "y\n");
    EXPECT_TRUE(accepted.status.exited && accepted.status.code == 0) << accepted.err;
    EXPECT_EQ(accepted.received, postscript);
    EXPECT_FALSE(read_record(record)) << "the record stays after the file went whole";
}

std::vector<ResumeCase> stop_cases() {
    const std::string rosette = EXAMPLES + "/rosette.plt";
    const std::string window = HP2XX_FILES + "/win_1.hp";
    const std::string stairs = EXAMPLES + "/stairs.plt";
    return {
        {"QEarlyWithBufferQuery", rosette, BUFFER_QUERY, StopKind::KEY_Q, 0.3},
        {"QLateWithBufferQuery", window, BUFFER_QUERY, StopKind::KEY_Q, 0.8},
        {"QMiddleWithXonXoff", stairs, XON_XOFF, StopKind::KEY_Q, 0.5},
        {"LineLostMiddleWithBufferQuery", window, BUFFER_QUERY, StopKind::LINE_LOST, 0.5},
        {"LineLostEarlyWithXonXoff", rosette, XON_XOFF, StopKind::LINE_LOST, 0.3},
        {"KilledLateWithXonXoff", window, XON_XOFF, StopKind::KILLED, 0.8},
        {"KilledMiddleWithBufferQuery", stairs, BUFFER_QUERY, StopKind::KILLED, 0.5},
    };
}

INSTANTIATE_TEST_SUITE_P(Stops, ResumeStopTest, ::testing::ValuesIn(stop_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace penspool::e2e
