#include "resume/resume_tracker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "resume/resume_point.h"
#include "resume/resume_store.h"
#include "testing/manual_clock.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

const char DEVICE[] = "/dev/ttyUSB0";

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Hands `count` of the file's own bytes over, as the filter and the
// exchange report a file sent as it is.
void hand_file_bytes(ResumeTracker& t, std::int64_t fileOffset, std::int64_t count) {
    map_file_bytes(line_map(t), fileOffset, count);
    note_handed(t, count);
}

// One thing the send path reports.
struct Step {
    enum Kind { FILE_BYTES, INSERTED, HANDED, HOLDS, STOPPED, PASS } kind;
    std::int64_t a = 0, b = 0, c = 0;
};
// The file's bytes from `offset`, mapped and handed over.
std::vector<Step> sent_as_is(std::int64_t offset, std::int64_t count) {
    return {{Step::FILE_BYTES, offset, count}, {Step::HANDED, count}};
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void run(ResumeTracker& t, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::FILE_BYTES:
                map_file_bytes(line_map(t), s.a, s.b);
                break;
            case Step::INSERTED:
                map_inserted_bytes(line_map(t), s.a, s.b, s.c);
                break;
            case Step::HANDED:
                note_handed(t, s.a);
                break;
            case Step::HOLDS:
                note_plotter_holds(t, s.a, static_cast<std::int32_t>(s.b));
                break;
            case Step::STOPPED:
                note_plotter_stopped(t);
                break;
            case Step::PASS:
                start_resume_pass(t, static_cast<std::int32_t>(s.a),
                                  static_cast<std::int32_t>(s.b));
                break;
        }
    }
}

struct Case {
    const char* what;
    bool bufferQuery;
    std::vector<Step> steps;
    std::int64_t drawnTo, sentTo;
    std::int32_t frame = 1;
};

class ResumeTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(temp.path.empty()); }

    // Starts `tracker` on the plot file `name` holding `text`.
    void start(ResumeTracker& tracker, const std::string& name, const std::string& text,
               std::int32_t bufferBytes, const std::string& device = DEVICE,
               bool bufferQuery = false) {
        write_file(temp.file(name), text);
        TrackedFile file;
        file.path = temp.file(name);
        file.device = device;
        file.directory = records();
        file.bufferBytes = bufferBytes;
        file.bufferQuery = bufferQuery;
        ASSERT_TRUE(start_resume_tracking(tracker, file)) << tracker.warning;
    }

    // Looks the record for `name` on `device` up, as a later run does.
    RecordLookup look_up(const std::string& name, const std::string& device = DEVICE,
                         ResumeRecord* found = nullptr) {
        struct stat info {};
        stat(temp.file(name).c_str(), &info);
        ResumeRecord record;
        RecordLookup lookup =
            read_resume_record(records(), device, temp.file(name), info.st_ino, record);
        if (found != nullptr)
            *found = record;
        return lookup;
    }
    // `file` handed over whole with the buffer query, the plotter having
    // taken `taken` bytes at its last answer; `stop` tells the tracker how
    // the send stopped. The record, and the resume point it leads to.
    ResumePoint stopped_after_answer(const std::string& file, std::int64_t taken,
                                     void (*stop)(ResumeTracker&), ResumeRecord& record) {
        const auto size = static_cast<std::int64_t>(file.size());
        ResumeTracker tracker;
        start(tracker, "a.plt", file, 0, DEVICE, true);
        hand_file_bytes(tracker, 0, size);
        note_plotter_holds(tracker, size, static_cast<std::int32_t>(size - taken));
        EXPECT_EQ(keep_resume_record(tracker, clock.now), RecordWrite::WRITTEN);
        stop(tracker);
        EXPECT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
        // Written again, it stays where the stop left it.
        write_resume_record_at_stop(tracker, clock.now + SECOND);
        record = read_back("a.plt");
        return find_resume_point(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                                 record.drawnTo);
    }

    ResumeRecord read_back(const std::string& name, const std::string& device = DEVICE) {
        ResumeRecord record;
        EXPECT_EQ(look_up(name, device, &record), RecordLookup::FOUND);
        return record;
    }

    std::string records() const { return temp.file("state/penspool"); }

    // Runs each case's steps on a tracker of its own for `file` and checks
    // the record written at the stop.
    void check_cases(const std::vector<Case>& cases, const std::string& file,
                     std::int32_t bufferBytes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ResumeTracker tracker;
            start(tracker, "a.plt", file, bufferBytes, DEVICE, c.bufferQuery);
            run(tracker, c.steps);
            ASSERT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
            const ResumeRecord record = read_back("a.plt");
            EXPECT_EQ(record.drawnTo, c.drawnTo);
            EXPECT_EQ(record.sentTo, c.sentTo);
            EXPECT_EQ(record.frame, c.frame);
        }
    }

    ScopedTempDir temp{"resume-tracker"};
    ManualClock clock;
};

TEST_F(ResumeTrackerTest, KnowsWhatWasDrawnAndSentForEachHandshake) {
    const Step::Kind HOLDS = Step::HOLDS;
    const std::vector<Case> cases = {
        {"the buffer's size", false, sent_as_is(0, 250), 150, 250},
        {"less than the buffer sent", false, sent_as_is(0, 60), 0, 60},
        {"buffer query: nothing drawn before an answer", true, sent_as_is(0, 250), 0, 250},
        {"the plotter's answer counts from its question on", true,
         sent_as_is(0, 250) + std::vector<Step>{{HOLDS, 200, 30}} + sent_as_is(250, 50), 170, 300},
        {"an answer that says less never moves L back", true,
         sent_as_is(0, 250) + std::vector<Step>{{HOLDS, 200, 30}, {HOLDS, 240, 120}}, 170, 250},
        {"an answer holding more than was sent", true,
         sent_as_is(0, 50) + std::vector<Step>{{HOLDS, 50, 80}}, 0, 50},
        {"Q: the buffer thrown away after an answer", true,
         sent_as_is(0, 250) + std::vector<Step>{{HOLDS, 250, 40}, {Step::STOPPED}} +
             sent_as_is(250, 10),
         210, 210},
        {"the plotter drew all it was sent", true,
         sent_as_is(0, 250) + std::vector<Step>{{HOLDS, 250, 0}}, 250, 250},
    };
    check_cases(cases, std::string(400, ';'), 100);
}

TEST_F(ResumeTrackerTest, CountsInTheFilesOwnBytes) {
    // The directive (23 bytes) goes out as a 25-byte exchange; a repeat pass
    // begins with FR; in place of the head (the directive and IN;).
    const std::string directive = "\x1b<PLOT ORIGIN1,0,0,0,0;";
    const std::string file = directive + "IN;SP1;PU0,0;PD100,0,100,100;";
    const auto head = static_cast<std::int64_t>(directive.size());
    const auto rest = static_cast<std::int64_t>(file.size()) - head;
    const std::vector<Step> exchange = {{Step::INSERTED, 0, 25, head}, {Step::HANDED, 25}};
    const Step::Kind HOLDS = Step::HOLDS;
    const std::vector<Case> cases = {
        {"inside the directive's exchange: U is past the directive, L before it",
         true,
         {{Step::INSERTED, 0, 25, head}, {Step::HANDED, 12}},
         0,
         head},
        {"past the exchange", true,
         exchange + sent_as_is(head, 10) + std::vector<Step>{{HOLDS, 35, 4}}, head + 6, head + 10},
        {"the exchange not yet drawn through", true,
         exchange + sent_as_is(head, 10) + std::vector<Step>{{HOLDS, 35, 12}}, 0, head + 10},
        {"a resumed run: its lead-in stands before the byte it goes on from", true,
         std::vector<Step>{{Step::INSERTED, 30, 23}, {Step::HANDED, 23}} + sent_as_is(30, 10) +
             std::vector<Step>{{HOLDS, 33, 20}},
         30, 40},
        {"a resumed run past its lead-in", true,
         std::vector<Step>{{Step::INSERTED, 30, 23}, {Step::HANDED, 23}} + sent_as_is(30, 10) +
             std::vector<Step>{{HOLDS, 33, 5}},
         35, 40},
        {"a frame after the first", true,
         exchange + sent_as_is(head, rest) +
             std::vector<Step>{{HOLDS, 25 + rest, 0},
                               {Step::PASS, 1, 2},
                               {Step::INSERTED, 0, 3, head + 3},
                               {Step::HANDED, 3}} +
             sent_as_is(head + 3, 8) + std::vector<Step>{{HOLDS, 25 + rest + 11, 5}},
         head + 3 + 3, head + 3 + 8, 2},
    };
    check_cases(cases, file, 0);
}

TEST_F(ResumeTrackerTest, StaysWithACopyUntilItIsDrawnThrough) {
    const std::string file(1000, ';');
    ResumeTracker tracker;
    start(tracker, "a.plt", file, 100);
    start_resume_pass(tracker, 1, 1);  // the first pass too: no empty pass is waited for
    hand_file_bytes(tracker, 0, 1000);
    start_resume_pass(tracker, 2, 1);
    hand_file_bytes(tracker, 0, 50);
    ASSERT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
    ResumeRecord record = read_back("a.plt");
    EXPECT_EQ(record.copy, 1);
    EXPECT_EQ(record.drawnTo, 950);
    EXPECT_EQ(record.sentTo, 1000);

    hand_file_bytes(tracker, 50, 200);
    ASSERT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
    record = read_back("a.plt");
    EXPECT_EQ(record.copy, 2);
    EXPECT_EQ(record.drawnTo, 150);
    EXPECT_EQ(record.sentTo, 250);
}

// A drawing of every kind of place the resume point must fall before or
// after, far longer than the readers' pieces and a plotter's buffer: long
// polylines, relative moves, labels (one longer than a piece), polygons,
// encoded polylines, device control, pen changes and a run of separators
// after a pair longer than a piece.
std::string long_drawing() {
    std::string f = "IN;IP0,0,8000,8000;SC0,1000,0,1000;VS20;\r\n";
    auto number = [](int n) { return std::to_string(n % 1000); };
    for (int i = 0; f.size() < 100000; ++i) {
        f +=
            "SP" + std::to_string(1 + i % 4) + ";PU" + number(i * 13) + "," + number(i * 7) + ";PD";
        for (int k = 0; k < 30; ++k)
            f += (k != 0 ? "," : "") + number(i * 31 + k * 17) + "," + number(i * 11 + k * 29);
        f += ";\r\n";
        if (i % 3 == 0)
            f += "PR;PD10,0,0,10,-10,0;PU5 5;PA;";
        if (i % 5 == 0)
            f += "LBlabel " + std::to_string(i) + "\x03";
        if (i % 7 == 0)
            f += "PA100,100;PM0;PD200,100,200,200;PM2;EP;PU;";
        if (i % 11 == 0)
            f += "PE<=\xbf\xbfG\xc2\xbf\xbfG\xc2;";
        if (i % 13 == 0)
            f += "LT2,3;PW0.5;DI0,1;SI0.2,0.3;VS5,2;\x1b.O";
        if (i == 150)
            f += "LB" + std::string(6000, 'A') + "\x03";
        if (i == 160)
            f += "PD5,5" + std::string(6000, ' ') + ",6,6;";
    }
    return f;
}

TEST_F(ResumeTrackerTest, KeepsTheStateAtTheResumePointAsAWholeReadingFindsIt) {
    const std::string file = long_drawing();
    const auto size = static_cast<std::int64_t>(file.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    // Stops at the places that matter, and between them at places of chance,
    // some a byte or two apart, to stop inside numbers.
    std::vector<std::int64_t> stops;
    auto after = [&](const std::string& text, std::int64_t into) {
        std::size_t at = file.find(text, file.size() / 3);
        EXPECT_NE(at, std::string::npos) << text;
        stops.push_back(static_cast<std::int64_t>(at) + into);
    };
    after("LBAAAA", 3000);        // far inside a label longer than a piece
    after("PD5,5    ", 3000);     // inside a run of separators after a pair
    after("PE<=", 3);             // inside encoded data
    after("PM0;PD200,100,", 8);   // inside a polygon
    after("SP3;", 4);             // just after a pen change
    after("\x1b.O", 1);           // inside device control
    after("PR;PD10,0,0,10", 12);  // inside relative moves
    std::uint32_t random = 12345;
    for (std::int64_t at = 0; at < size;) {
        random = random * 1103515245u + 12345u;
        at += (random >> 16) % 4 == 0 ? 1 + (random >> 8) % 3 : (random >> 8) % 6000;
        stops.push_back(std::min(at, size));
    }
    std::sort(stops.begin(), stops.end());

    ResumeTracker tracker;
    start(tracker, "long.plt", file, 0, DEVICE, true);
    std::int64_t sent = 0;
    for (std::int64_t stop : stops) {
        // The plotter says it holds what is past the stop.
        hand_file_bytes(tracker, sent, size - sent);
        sent = size;
        note_plotter_holds(tracker, sent, static_cast<std::int32_t>(sent - stop));
        clock.now += RECORD_INTERVAL;
        RecordWrite write = keep_resume_record(tracker, clock.now);
        ASSERT_NE(write, RecordWrite::FAILED) << tracker.warning;
        if (write == RecordWrite::NOT_DUE)
            continue;  // a stop no further than the one before
        const ResumeRecord record = read_back("long.plt");
        ASSERT_EQ(record.drawnTo, stop);
        ResumeRecord expected = record;
        expected.state = find_resume_point(bytes, file.size(), stop).state;
        ASSERT_EQ(format_resume_record(record), format_resume_record(expected)) << "L " << stop;
    }
    EXPECT_TRUE(read_back("long.plt").hpgl);
    // Each byte is read about twice behind the send, never from the start again.
    EXPECT_LT(resume_bytes_read(tracker), 3 * size);
}

// ESC ".K" lets the stroke or character under way finish and throws away
// the instruction the plotter had begun to read: the file goes on right
// after the last pair it took whole, never drawing that one again, and
// before the pair or label it had only begun.
TEST_F(ResumeTrackerTest, AfterTheDiscardGoesOnWhereThePlotterLeftOff) {
    const std::string file = "IN;SP1;PU0,0;PD100,0,200,0,300,0;LBABC\x03PU0,0;";
    struct Stop {
        const char* what;
        std::string taken;  ///< the bytes the plotter had taken at its answer
        std::string goOn;   ///< what the file goes on with
        const char* repeat;
    };
    const std::vector<Stop> stops = {
        {"a pair taken to its separator", "IN;SP1;PU0,0;PD100,0,", "200,0,300,0;LBABC\x03PU0,0;",
         "PD"},
        {"a pair taken to its last digit", "IN;SP1;PU0,0;PD100,0,200,0",
         "200,0,300,0;LBABC\x03PU0,0;", "PD"},
        {"the last pair, ended by its terminator", "IN;SP1;PU0,0;PD100,0,200,0,300,0;",
         "LBABC\x03PU0,0;", ""},
        {"inside a label", "IN;SP1;PU0,0;PD100,0,200,0,300,0;LBA", "LBABC\x03PU0,0;", ""},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        const auto taken = static_cast<std::int64_t>(stop.taken.size());
        ResumeRecord record;
        const ResumePoint point = stopped_after_answer(file, taken, note_plotter_stopped, record);
        EXPECT_EQ(record.drawnTo, taken);
        EXPECT_EQ(record.sentTo, taken);
        EXPECT_EQ(file.substr(static_cast<std::size_t>(point.goOnFrom)), stop.goOn);
        EXPECT_EQ(point.repeat, stop.repeat);
    }
}

// A plotter that gives no answer at the stop may have lost power, and with
// it the stroke or label it was drawing at its last answer: the file goes
// on one resume point before the last answer's, so that one is drawn again.
TEST_F(ResumeTrackerTest, AfterTheLastAnswerOfAPlotterFallenSilentGoesOnAPointBefore) {
    const std::string file = "IN;SP1;PU0,0;PD100,0,200,0,300,0;LBABC\x03PU0,0;";
    struct Stop {
        const char* what;
        std::string taken;  ///< the bytes the plotter had taken at its last answer
        std::string goOn;   ///< what the file goes on with
        const char* repeat;
    };
    const std::vector<Stop> stops = {
        {"inside a polyline", "IN;SP1;PU0,0;PD100,0,200,0,", "200,0,300,0;LBABC\x03PU0,0;", "PD"},
        {"after its last pair", "IN;SP1;PU0,0;PD100,0,200,0,300,0;", "300,0;LBABC\x03PU0,0;", "PD"},
        {"after a label", "IN;SP1;PU0,0;PD100,0,200,0,300,0;LBABC\x03", "LBABC\x03PU0,0;", ""},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        const auto taken = static_cast<std::int64_t>(stop.taken.size());
        ResumeRecord record;
        const ResumePoint point = stopped_after_answer(file, taken, note_plotter_silent, record);
        EXPECT_LT(record.drawnTo, taken);
        EXPECT_EQ(record.sentTo, static_cast<std::int64_t>(file.size()));
        EXPECT_EQ(file.substr(static_cast<std::size_t>(point.goOnFrom)), stop.goOn);
        EXPECT_EQ(point.repeat, stop.repeat);
        EXPECT_EQ(record.state.penDown, point.state.penDown);
        EXPECT_EQ(record.state.position.x, point.state.position.x);
        EXPECT_EQ(record.state.position.y, point.state.position.y);
    }
}

TEST_F(ResumeTrackerTest, SaysWhenTheFileIsNotHpgl) {
    const std::string file = "%!PS-Adobe-3.0\n0 0 moveto 100 100 lineto stroke\nshowpage\n";
    ResumeTracker tracker;
    start(tracker, "a.ps", file, 10);
    hand_file_bytes(tracker, 0, 40);
    ASSERT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
    const ResumeRecord record = read_back("a.ps");
    EXPECT_FALSE(record.hpgl);
    EXPECT_EQ(record.drawnTo, 30);
    EXPECT_EQ(record.sentTo, 40);
}

TEST_F(ResumeTrackerTest, WritesAFewTimesASecondHoweverManyBytes) {
    const std::string file(10000, ';');
    ResumeTracker tracker;
    start(tracker, "a.plt", file, 100);
    std::vector<Nanos> written;
    for (std::int64_t at = 0; at < 5000; ++at) {
        hand_file_bytes(tracker, at, 1);
        clock.now += MILLISECOND;
        if (keep_resume_record(tracker, clock.now) == RecordWrite::WRITTEN)
            written.push_back(clock.now);
    }
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.front(), MILLISECOND);  // the first at once
    for (std::size_t i = 1; i < written.size(); ++i) {
        // Kept current, with something new at every byte: an interval apart,
        // to the millisecond the bytes come in.
        EXPECT_GE(written[i] - written[i - 1], RECORD_INTERVAL);
        EXPECT_LE(written[i] - written[i - 1], RECORD_INTERVAL + MILLISECOND);
    }
    EXPECT_EQ(tracker.writes, static_cast<std::int64_t>(written.size()));

    // A stop writes at once what changed since, and nothing when nothing did.
    hand_file_bytes(tracker, 5000, 1);
    EXPECT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
    EXPECT_EQ(read_back("a.plt").sentTo, 5001);
    EXPECT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::NOT_DUE);
    clock.now += SECOND;
    EXPECT_EQ(keep_resume_record(tracker, clock.now), RecordWrite::NOT_DUE);
}

TEST_F(ResumeTrackerTest, ARecordThatCannotBeWrittenIsAWarning) {
    const std::string file(1000, ';');
    // The state directory's place is taken by a file.
    write_file(temp.file("state"), "");
    ResumeTracker tracker;
    start(tracker, "a.plt", file, 100);
    int failed = 0;
    for (std::int64_t at = 0; at < 900; ++at) {
        hand_file_bytes(tracker, at, 1);
        clock.now += MILLISECOND;
        RecordWrite write = keep_resume_record(tracker, clock.now);
        EXPECT_NE(write, RecordWrite::WRITTEN);
        if (write == RecordWrite::FAILED) {
            failed++;
            EXPECT_NE(tracker.warning.find(temp.file("state")), std::string::npos)
                << tracker.warning;
        }
    }
    // Tried again at the pace of the records, not for every byte.
    EXPECT_EQ(failed, 3);
    ASSERT_EQ(unlink(temp.file("state").c_str()), 0);
    EXPECT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::WRITTEN);
    EXPECT_EQ(tracker.warning, "");
    EXPECT_EQ(read_back("a.plt").drawnTo, 800);
}

TEST_F(ResumeTrackerTest, KeepsEachDevicesAndFilesRecordApart) {
    struct Run {
        const char* name;
        const char* device;
        std::int64_t sent;
    };
    const std::vector<Run> runs = {
        {"a.plt", DEVICE, 300}, {"a.plt", "/dev/ttyS1", 200}, {"b.plt", DEVICE, 100}};
    std::vector<ResumeTracker> trackers(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // b.plt holds the same bytes: only its identity tells it apart.
        start(trackers[i], runs[i].name, std::string(1000, ';'), 0, runs[i].device);
        hand_file_bytes(trackers[i], 0, runs[i].sent);
        ASSERT_EQ(write_resume_record_at_stop(trackers[i], clock.now), RecordWrite::WRITTEN);
    }
    for (const Run& run : runs) {
        SCOPED_TRACE(run.sent);
        EXPECT_EQ(read_back(run.name, run.device).sentTo, run.sent);
    }
    EXPECT_EQ(look_up("a.plt", "/dev/ttyS2"), RecordLookup::NONE);

    // A later run sends a.plt to the first device whole: only its record goes.
    ResumeTracker later;
    start(later, "a.plt", std::string(1000, ';'), 0);
    hand_file_bytes(later, 0, 1000);
    EXPECT_TRUE(end_resume_tracking(later));
    EXPECT_EQ(look_up("a.plt"), RecordLookup::NONE);
    EXPECT_EQ(look_up("a.plt", "/dev/ttyS1"), RecordLookup::FOUND);
    EXPECT_EQ(look_up("b.plt"), RecordLookup::FOUND);
    // And nothing more is written for it.
    EXPECT_EQ(write_resume_record_at_stop(later, clock.now), RecordWrite::NOT_DUE);
    EXPECT_EQ(look_up("a.plt"), RecordLookup::NONE);
}

TEST_F(ResumeTrackerTest, KeepsNoRecordOfAFileItCannotRead) {
    ResumeTracker tracker;
    TrackedFile file;
    file.path = temp.file("missing.plt");
    file.device = DEVICE;
    file.directory = records();
    EXPECT_FALSE(start_resume_tracking(tracker, file));
    EXPECT_NE(tracker.warning.find("missing.plt"), std::string::npos);

    // Another file took the name after the send opened it.
    write_file(temp.file("a.plt"), "IN;");
    int fd = open_for_reading(temp.file("a.plt").c_str());
    file.identity = open_file_identity(fd);
    close_file(fd);
    ASSERT_EQ(unlink(temp.file("a.plt").c_str()), 0);
    write_file(temp.file("other"), "IN;SP1;");
    ASSERT_EQ(rename(temp.file("other").c_str(), temp.file("a.plt").c_str()), 0);
    file.path = temp.file("a.plt");
    EXPECT_FALSE(start_resume_tracking(tracker, file));
    EXPECT_NE(tracker.warning.find("changed"), std::string::npos);

    // The send goes on without one.
    hand_file_bytes(tracker, 0, 3);
    EXPECT_EQ(keep_resume_record(tracker, clock.now), RecordWrite::NOT_DUE);
    EXPECT_EQ(write_resume_record_at_stop(tracker, clock.now), RecordWrite::NOT_DUE);
    EXPECT_TRUE(end_resume_tracking(tracker));
    EXPECT_EQ(look_up("a.plt"), RecordLookup::NONE);
}

TEST(ResumeRecordPath, IsAbsolute) {
    EXPECT_EQ(record_path_of("/p/a.plt"), "/p/a.plt");
    EXPECT_EQ(record_path_of("a.plt"), current_directory() + "a.plt");
}

}  // namespace
}  // namespace penspool
