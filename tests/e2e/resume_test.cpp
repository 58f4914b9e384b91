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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
const std::string FIXTURES = EXAMPLES + "/../tests/e2e/data";
constexpr const char* DEVICE = "/dev/ttyS1";
constexpr std::chrono::milliseconds RUN_DEADLINE{120000};
// The run that stops has a pen that draws slowly enough that the plotter's
// buffer is still full when it stops; the line itself is fast. The longer
// files have a faster pen, which keeps the buffer as full on this line. The
// drawing sent whole and the resumed run plot at once: nothing stops them.
const std::vector<std::string> SLOW_PEN = {"--draw-speed", "200,400,4,2,5"};
const std::vector<std::string> FAST_PEN = {"--draw-speed", "2000,4000,40,0,0"};
const std::vector<std::string> BUFFER = {"--buffer", "256"};
const std::string BUFFER_QUERY = "COMMUNICATION = (HANDSHAKE=3)\n";
const std::string XON_XOFF = "COMMUNICATION = (HANDSHAKE=1)\n";
// The longer files go over a faster line too.
const std::string FAST_LINE = "COMMUNICATION = (BAUD=57600)\n";
// After a power cut the plotter stays off longer than any run here.
const std::vector<std::string> POWER_OFF = {"--power-off-for", "600"};
constexpr const char* PLOTTER_SILENT = "The plotter does not answer";
constexpr const char* LINE_HELD = "held by the plotter (XOFF)";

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

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The plot bytes among `received`: the buffer query's questions left out.
std::size_t plot_bytes_in(const std::string& received) {
    std::size_t questions = 0;
    for (const std::string& query : BUFFER_QUERIES) {
        for (std::size_t at = received.find(query); at != std::string::npos;
             at = received.find(query, at + query.size()))
            questions += query.size();
    }
    return received.size() - questions;
}

enum class StopKind { KEY_Q, LINE_LOST, KILLED, POWER_CUT };

/// Where a run stops, as a byte of the file: the plotter has taken the
/// file's bytes before it. `find` gives -1 where the file has no such place.
struct StopPoint {
    std::string what;
    std::function<std::int64_t(const std::string& plot)> find;
};

StopPoint share(double at) {
    return {"a share", [at](const std::string& plot) {
                return static_cast<std::int64_t>(static_cast<double>(plot.size()) * at);
            }};
}

std::size_t from_share(const std::string& plot, double from) {
    return static_cast<std::size_t>(static_cast<double>(plot.size()) * from);
}

// The middle of the text of the first label at or after the share `from`
// with at least three characters.
StopPoint inside_label(double from) {
    return {"label", [from](const std::string& plot) -> std::int64_t {
                for (std::size_t at = plot.find("LB", from_share(plot, from));
                     at != std::string::npos; at = plot.find("LB", at + 2)) {
                    const std::size_t text = at + 2;
                    const std::size_t end = plot.find_first_of("\x03\r\n", text);
                    if (end != std::string::npos && end - text >= 3)
                        return static_cast<std::int64_t>(text + (end - text) / 2);
                }
                return -1;
            }};
}

// The middle of the first pen-down run of at least eight coordinate pairs
// at or after the share `from`.
StopPoint inside_polyline(double from) {
    return {"polyline", [from](const std::string& plot) -> std::int64_t {
                for (std::size_t at = plot.find("PD", from_share(plot, from));
                     at != std::string::npos; at = plot.find("PD", at + 2)) {
                    const std::size_t end = plot.find_first_not_of("0123456789,.- ", at + 2);
                    const std::string run = plot.substr(at + 2, end - (at + 2));
                    if (std::count(run.begin(), run.end(), ',') >= 15)
                        return static_cast<std::int64_t>(at + 2 + run.size() / 2);
                }
                return -1;
            }};
}

// Just after the first pen selection (SP, its number and a ";") at or
// after the share `from`.
StopPoint after_pen_select(double from) {
    return {"pen selection", [from](const std::string& plot) -> std::int64_t {
                for (std::size_t at = plot.find("SP", from_share(plot, from));
                     at != std::string::npos; at = plot.find("SP", at + 2)) {
                    std::size_t end = plot.find_first_not_of("0123456789", at + 2);
                    if (end == at + 2 || end == std::string::npos)
                        continue;
                    return static_cast<std::int64_t>(plot[end] == ';' ? end + 1 : end);
                }
                return -1;
            }};
}

struct ResumeCase {
    std::string name;
    std::string file;    ///< the plot file
    std::string config;  ///< plotter.plt: the handshake
    StopKind stop;
    StopPoint at;
    /// Why the case does not hold yet, where it does not: it is skipped.
    std::string open{};
    bool fastPen = false;
    /// The file draws with no pen (it never selects one): its moves are judged.
    bool inkless = false;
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
        std::string stats;     ///< the plotter's summary
    };

    // `content` as drawing.plt, sent with `config` until the line hangs up
    // after `stopAt` bytes: the record it leaves.
    ResumeRecord stop_part_way(const std::string& content, const std::string& config,
                               std::size_t stopAt) {
        std::ofstream(dir.file("drawing.plt"), std::ios::binary) << content;
        std::ofstream(dir.file("plotter.plt")) << config;
        run({"drawing.plt"}, joined({"--hangup-after", std::to_string(stopAt)}, SLOW_PEN));
        ResumeRecord record;
        EXPECT_TRUE(read_record(record));
        return record;
    }

    // One run of penspool with `words` against a fresh plotter started with
    // `options` (its pen, its stroke file) and a buffer of 256 bytes;
    // `during` acts while it runs.
    Ran run(const std::vector<std::string>& words, std::vector<std::string> options,
            const std::function<void(VirtualPlotter&, Terminal&)>& during = {},
            const std::optional<std::string>& answers = {}, bool asDevice = true) {
        VirtualPlotter plotter(built_tools(), dir.path);
        options.insert(options.end(), BUFFER.begin(), BUFFER.end());
        if (!plotter.start(options)) {
            ADD_FAILURE() << plotter.error();
            return {};
        }
        Command command = spool_command(built_tools(), dir.path, plotter, words);
        if (asDevice)
            reach_plotter_as(command, built_tools(), plotter, DEVICE, dir.path);
        for (const auto& [name, value] : environment) command.environment[name] = value;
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
                terminal.raw_output(), "", ""};
        // A plotter that never had a sender is stopped.
        ran.received = plotter.received();
        EXPECT_TRUE(plotter.finish(!ran.received.empty(), RUN_DEADLINE));
        ran.stats = plotter.stats().json;
        return ran;
    }

    // The strokes of `file` sent whole.
    std::vector<StrokeMark> whole(const std::string& file, const std::string& config) {
        std::filesystem::copy_file(file, dir.file("drawing.plt"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(dir.file("plotter.plt")) << config;
        Ran ran = run({"drawing.plt"}, {"--strokes", dir.file("whole.strokes")});
        EXPECT_TRUE(ran.status.exited && ran.status.code == 0) << ran.err;
        const std::string field = "\"device_control_bytes\": ";
        const std::size_t at = ran.stats.find(field);
        controlBytes =
            at == std::string::npos ? 0 : std::atoll(ran.stats.c_str() + at + field.size());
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
    /// The device-control bytes the plotter took in the drawing sent whole.
    std::int64_t controlBytes = 0;
    /// Variables set for every run of penspool on top of the harness's.
    std::map<std::string, std::optional<std::string>> environment;
};

class ResumeStopTest : public ResumeE2eTest, public ::testing::WithParamInterface<ResumeCase> {};

// What the user does when the plotter loses power: the run goes no further
// (a plotter that held the line off never sends XON, one asked for its room
// never answers), the screen says it is held or that the plotter is silent,
// and the user presses Q.
void cut_the_power(VirtualPlotter& plotter, Terminal& terminal, const std::string& strokes) {
    plotter.signal(SIGUSR1);
    ASSERT_TRUE(terminal.wait_for(
        [&] { return file_bytes(strokes).find("\npower-cut ") != std::string::npos; },
        RUN_DEADLINE))
        << "the power never went";
    ASSERT_TRUE(terminal.wait_for(
        [&] {
            for (int row = 0; row < 25; ++row) {
                const std::string text = terminal.row_text(row);
                if (text.find(PLOTTER_SILENT) != std::string::npos ||
                    text.find(LINE_HELD) != std::string::npos)
                    return true;
            }
            return false;
        },
        RUN_DEADLINE))
        << "the screen never said the plotter held the line or was silent";
    terminal.send_keys("Q");
}

TEST_P(ResumeStopTest, PartsDrawTheWholeDrawing) {
    const ResumeCase& c = GetParam();
    if (!c.open.empty())
        GTEST_SKIP() << c.open;
    const std::string plot = file_bytes(c.file);
    const std::int64_t target = c.at.find(plot);
    ASSERT_GE(target, 0) << c.file << " has no " << c.at.what << " to stop in";
    const auto stopAt = static_cast<std::size_t>(target);
    const bool bufferQuery = c.config == BUFFER_QUERY;
    const std::string config = c.fastPen ? c.config + FAST_LINE : c.config;
    StrokeMatch match;
    match.keepInkless = c.inkless;
    const std::vector<StrokeMark> drawnWhole = whole(c.file, config);
    ASSERT_FALSE(normalised(drawnWhole, match).empty());

    const std::string partsFile = dir.file("parts.strokes");
    std::vector<std::string> options =
        joined({"--strokes", partsFile}, c.fastPen ? FAST_PEN : SLOW_PEN);
    if (c.stop == StopKind::LINE_LOST)
        options = joined(options, {"--hangup-after", std::to_string(stopAt)});
    if (c.stop == StopKind::POWER_CUT) {
        options = joined(options, POWER_OFF);
        // The plotter holds the line off when the power goes, as it does most
        // of the time with its buffer full.
        if (!bufferQuery)
            options = joined(options, {"--hold-xoff-after", std::to_string(stopAt)});
    }
    Ran stopped = run({"drawing.plt"}, options, [&](VirtualPlotter& plotter, Terminal& terminal) {
        if (c.stop == StopKind::LINE_LOST)
            return;
        ASSERT_TRUE(terminal.wait_for([&] { return plot_bytes_in(plotter.received()) >= stopAt; },
                                      RUN_DEADLINE));
        if (c.stop == StopKind::KEY_Q)
            terminal.send_keys("Q");
        else if (c.stop == StopKind::KILLED)
            terminal.signal_child(SIGKILL);
        else
            cut_the_power(plotter, terminal, partsFile);
    });
    if (c.stop != StopKind::KILLED) {
        EXPECT_TRUE(stopped.status.exited) << "the stopped run did not end";
    }
    // What the stopped run's plotter received.
    const auto handed = static_cast<std::int64_t>(file_bytes(dir.file("plotter.capture")).size());
    ResumeRecord record;
    ASSERT_TRUE(read_record(record)) << "no record after the stop; " << stopped.err;
    EXPECT_LE(record.drawnTo, record.sentTo);
    EXPECT_LT(record.drawnTo, static_cast<std::int64_t>(plot.size()));

    Ran resumed =
        run({"/RESUME", "drawing.plt"}, {"--strokes", partsFile, "--strokes-append"}, {}, "\n");
    EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.err;
    EXPECT_NE(resumed.screen.find("Resuming " + dir.file("drawing.plt") + " at "),
              std::string::npos);
    EXPECT_FALSE(read_record(record)) << "the record stays after the file went whole";

    StrokeFile parts = read_stroke_file(partsFile);
    ASSERT_EQ(parts.error, "");
    // A stop inside a number leaves the plotter an instruction cut short,
    // which the end of its line carries out: the stopped run's marks are
    // those of the bytes before its last. After Q with the buffer query the
    // discard threw that instruction away, and a plotter without power
    // carries out nothing: every mark counts.
    const bool discarded = c.stop == StopKind::KEY_Q && bufferQuery;
    std::vector<StrokeMark> first = marks_of(parts, 1);
    if (!discarded && c.stop != StopKind::POWER_CUT && !first.empty()) {
        const std::int64_t lastByte =
            std::max_element(first.begin(), first.end(), [](const auto& a, const auto& b) {
                return a.byte < b.byte;
            })->byte;
        first = marks_by_bytes(first, 0, lastByte - 1);
    }
    StrokeComparison compared = compare_strokes(drawnWhole, {first, marks_of(parts, 2)}, match);
    SCOPED_TRACE("stop at " + std::to_string(stopAt) + ", L " + std::to_string(record.drawnTo) +
                 ", U " + std::to_string(record.sentTo));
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
            compared, characters_of(marks_by_bytes(drawnWhole, point.goOnFrom, record.drawnTo)),
            match));
    } else {
        // Strokes after the resume point, up to what was sent, may come twice.
        // A killed run sent on after the record it left last was kept.
        // The stroke file numbers plot data only: a file's own device-control
        // header (acad.hp's) comes off the offsets. The questions of the buffer
        // query are the program's, so only files without one are asked it.
        const std::int64_t sent = c.stop == StopKind::KILLED ? handed : record.sentTo;
        const std::int64_t shift = bufferQuery ? 0 : controlBytes;
        EXPECT_TRUE(twice_only_among(
            compared, marks_by_bytes(drawnWhole, point.goOnFrom - shift, sent - shift), match));
    }
}

// A plotter that loses power while it holds the line off gets no question
// before the discard: one Q ends the run, and the record it leaves is the
// last answer's, with what was handed over.
TEST_F(ResumeE2eTest, OneQEndsARunWhosePlotterLostPowerHoldingTheLine) {
    const std::string plot = file_bytes(HP2XX_FILES + "/win_1.hp");
    std::ofstream(dir.file("drawing.plt"), std::ios::binary) << plot;
    std::ofstream(dir.file("plotter.plt")) << BUFFER_QUERY;
    const std::string strokes = dir.file("parts.strokes");
    Ran stopped = run(
        {"drawing.plt"},
        joined(joined({"--strokes", strokes, "--hold-xoff-after", "2000"}, POWER_OFF), SLOW_PEN),
        [&](VirtualPlotter& plotter, Terminal& terminal) {
            ASSERT_TRUE(plotter.wait_received(2000, RUN_DEADLINE));
            cut_the_power(plotter, terminal, strokes);
        });
    EXPECT_TRUE(stopped.status.exited && stopped.status.code == 0) << "Q did not end the run";
    ResumeRecord record;
    ASSERT_TRUE(read_record(record)) << stopped.err;
    EXPECT_LT(record.drawnTo, record.sentTo);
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

// A record that cannot be written (its directory cannot be made: a file
// stands in its place) is a warning, on the status screen or with no
// terminal on standard error, and the plot goes on to its last byte.
TEST_F(ResumeE2eTest, ARecordThatCannotBeWrittenNeverStopsThePlot) {
    const std::string plot = file_bytes(EXAMPLES + "/rosette.plt");
    std::ofstream(dir.file("drawing.plt"), std::ios::binary) << plot;
    std::ofstream(dir.file("plotter.plt")) << XON_XOFF;
    std::ofstream(dir.file("not-a-directory")) << "";
    environment["XDG_STATE_HOME"] = dir.file("not-a-directory");
    Ran ran = run({"drawing.plt"}, SLOW_PEN);
    EXPECT_TRUE(ran.status.exited && ran.status.code == 0) << ran.err;
    EXPECT_EQ(ran.received, plot);
    EXPECT_NE((ran.screen + ran.err).find("resume record not written"), std::string::npos)
        << ran.err;
}

// With /DELETE a resumed file goes once its rest was sent whole, and stays
// when the resumed run stops again or the file changed since it stopped.
TEST_F(ResumeE2eTest, DeleteTakesAResumedFileOnlyOnceItsRestWasSentWhole) {
    const std::string plot = file_bytes(EXAMPLES + "/rosette.plt");
    stop_part_way(plot, BUFFER_QUERY, 2500);
    Ran stoppedAgain = run({"/RESUME", "/DELETE", "drawing.plt"},
                           joined({"--hangup-after", "900"}, SLOW_PEN), {}, "\n");
    EXPECT_TRUE(stoppedAgain.status.exited && stoppedAgain.status.code == 5) << stoppedAgain.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("drawing.plt")))
        << "deleted after its resumed run stopped";
    ResumeRecord record;
    EXPECT_TRUE(read_record(record)) << "no record after the resumed run stopped";

    Ran resumed = run({"/RESUME", "/DELETE", "drawing.plt"}, {}, {}, "\n");
    EXPECT_TRUE(resumed.status.exited && resumed.status.code == 0) << resumed.err;
    EXPECT_NE(resumed.screen.find("Resuming "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("drawing.plt")))
        << "kept after its rest was sent whole";
    EXPECT_FALSE(read_record(record));

    stop_part_way(plot, BUFFER_QUERY, 2500);
    std::ofstream(dir.file("drawing.plt"), std::ios::app) << "PU;";
    Ran refused = run({"/RESUME", "/DELETE", "drawing.plt"}, {}, {}, "\n");
    EXPECT_TRUE(refused.status.exited && refused.status.code == 3) << refused.err;
    EXPECT_EQ(refused.received, "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("drawing.plt"))) << "deleted though refused";
}

// Every stop kind with both handshakes at several stop points on three
// files, and every other drawing of examples/ and tests/data/hp2xx once,
// with the fixtures of relative moves and of scaled units and pen changes.
// examples/plotter.plt is a plotter configuration, not a drawing.
std::vector<ResumeCase> stop_cases() {
    const std::string rosette = EXAMPLES + "/rosette.plt";
    const std::string window = HP2XX_FILES + "/win_1.hp";
    const std::string stairs = EXAMPLES + "/stairs.plt";
    const std::string relative = FIXTURES + "/relative.plt";
    const std::string scaled = FIXTURES + "/scaled.plt";
    using enum StopKind;
    const bool fast = true;
    const bool noPen = true;
    return {
        {"QEarlyWithBufferQuery", rosette, BUFFER_QUERY, KEY_Q, share(0.3)},
        {"QLateWithBufferQuery", window, BUFFER_QUERY, KEY_Q, share(0.8)},
        {"QMiddleWithXonXoff", stairs, XON_XOFF, KEY_Q, share(0.5)},
        {"QInsideALabelWithXonXoff", stairs, XON_XOFF, KEY_Q, inside_label(0.6)},
        {"QJustAfterSpWithXonXoff", HP2XX_FILES + "/colors.hp", XON_XOFF, KEY_Q,
         after_pen_select(0.4)},
        {"LineLostMiddleWithBufferQuery", window, BUFFER_QUERY, LINE_LOST, share(0.5)},
        {"LineLostEarlyWithXonXoff", rosette, XON_XOFF, LINE_LOST, share(0.3)},
        {"LineLostInsideAPolylineWithXonXoff", rosette, XON_XOFF, LINE_LOST, inside_polyline(0.6)},
        {"LineLostJustAfterSpWithXonXoff", HP2XX_FILES + "/colors.hp", XON_XOFF, LINE_LOST,
         after_pen_select(0.6)},
        {"KilledLateWithXonXoff", window, XON_XOFF, KILLED, share(0.8)},
        {"KilledMiddleWithBufferQuery", stairs, BUFFER_QUERY, KILLED, share(0.5)},
        {"KilledAmongTurnedLabelsWithBufferQuery", window, BUFFER_QUERY, KILLED, share(0.78)},
        {"KilledInsideALabelWithXonXoff", window, XON_XOFF, KILLED, inside_label(0.5)},
        {"KilledInsideAPolylineWithBufferQuery", rosette, BUFFER_QUERY, KILLED,
         inside_polyline(0.4)},
        {"PowerCutEarlyWithXonXoff", window, XON_XOFF, POWER_CUT, share(0.3)},
        {"PowerCutMiddleWithXonXoff", rosette, XON_XOFF, POWER_CUT, share(0.5)},
        {"PowerCutLateWithBufferQuery", window, BUFFER_QUERY, POWER_CUT, share(0.8)},
        {"PowerCutInsideALabelWithBufferQuery", stairs, BUFFER_QUERY, POWER_CUT, inside_label(0.4)},
        {"PowerCutInsideAPolylineWithXonXoff", rosette, XON_XOFF, POWER_CUT, inside_polyline(0.5)},
        {"PowerCutJustAfterSpWithBufferQuery", window, BUFFER_QUERY, POWER_CUT,
         after_pen_select(0.1)},
        // Relative moves, scaled units and pen changes part-way.
        {"RelativeRunLineLostWithBufferQuery",
         relative,
         BUFFER_QUERY,
         LINE_LOST,
         share(0.6),
         {},
         fast},
        {"RelativeRunKilledWithXonXoff", relative, XON_XOFF, KILLED, share(0.8), {}, fast},
        {"RelativeRunPowerCutWithBufferQuery",
         relative,
         BUFFER_QUERY,
         POWER_CUT,
         share(0.4),
         {},
         fast},
        {"ScaledLineLostAfterTheNewScaleWithBufferQuery", scaled, BUFFER_QUERY, LINE_LOST,
         share(0.6)},
        {"ScaledQWithXonXoff", scaled, XON_XOFF, KEY_Q, share(0.5)},
        {"ScaledKilledJustAfterSpWithBufferQuery", scaled, BUFFER_QUERY, KILLED,
         after_pen_select(0.6)},
        // The other drawings, once each.
        {"SquareQWithXonXoff", EXAMPLES + "/square.plt", XON_XOFF, KEY_Q, share(0.5)},
        {"PageScaledLineLostWithXonXoff",
         HP2XX_FILES + "/286x192.5_qh.hpg",
         XON_XOFF,
         LINE_LOST,
         share(0.5),
         {},
         fast},
        {"AcadKilledWithXonXoff", HP2XX_FILES + "/acad.hp", XON_XOFF, KILLED, share(0.5), {}, fast},
        {"ArcsQWithXonXoff",
         HP2XX_FILES + "/arcs.hp",
         XON_XOFF,
         KEY_Q,
         share(0.4),
         {},
         !fast,
         noPen},
        {"AsciiLineLostInsideALabelWithXonXoff", HP2XX_FILES + "/ascii.hp", XON_XOFF, LINE_LOST,
         inside_label(0.3)},
        {"CirclesPowerCutWithXonXoff",
         HP2XX_FILES + "/ci.hp",
         XON_XOFF,
         POWER_CUT,
         share(0.5),
         {},
         !fast,
         noPen},
        {"InterKilledJustAfterSpWithBufferQuery",
         HP2XX_FILES + "/inter.hp",
         BUFFER_QUERY,
         KILLED,
         after_pen_select(0.5),
         {},
         fast},
        {"ColourBandsKilledInsideALabelWithBufferQuery",
         HP2XX_FILES + "/colour_bands.plt",
         BUFFER_QUERY,
         KILLED,
         inside_label(0.5),
         {},
         fast},
        {"FillKilledWithBufferQuery",
         HP2XX_FILES + "/fill.plt",
         BUFFER_QUERY,
         KILLED,
         share(0.5),
         {},
         fast},
        {"FillPowerCutWithBufferQuery",
         HP2XX_FILES + "/fill.plt",
         BUFFER_QUERY,
         POWER_CUT,
         share(0.5),
         {},
         fast},
        {"WedgesKilledWithXonXoff", HP2XX_FILES + "/fwedges.plt", XON_XOFF, KILLED, share(0.5)},
    };
}

INSTANTIATE_TEST_SUITE_P(Stops, ResumeStopTest, ::testing::ValuesIn(stop_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace penspool::e2e
