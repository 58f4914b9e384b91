// The virtual plotter's stroke file against figures found without it: real
// plot files sent whole, their strokes set against what hp2xx, a converter
// with an HP-GL reader of its own, draws of the same file (its vector
// output, in plotter units moved to start at 0,0), and against counts made
// by hand from small files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/strokes.h"
#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::e2e {
namespace {

using Marks = std::vector<StrokeMark>;

const std::string EXAMPLES = EXAMPLES_DIR;
const std::string HP2XX_FILES = EXAMPLES + "/../tests/data/hp2xx";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where hp2xx is; "" when it is not installed.
std::string hp2xx_path() {
    std::string path = run_for_output({"/bin/sh", "-c", "command -v hp2xx"});
    path.erase(path.find_last_not_of("\n") + 1);
    return path;
}

bool hp2xx_installed() {
    return !hp2xx_path().empty();
}

class StrokeModelTest : public ::testing::Test {
  protected:
    // The plotter's marks of `bytes` sent whole in one connection, the
    // plotter started with `options` on top of its stroke file.
    Marks draw(const std::string& bytes, std::vector<std::string> options = {}) {
        VirtualPlotter plotter(built_tools(), dir.path);
        const std::string strokes = dir.file("strokes");
        options.insert(options.begin(), {"--strokes", strokes});
        if (!plotter.start(options)) {
            ADD_FAILURE() << plotter.error();
            return {};
        }
        int fd = open(plotter.line().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (fd < 0 || tcgetattr(fd, &raw) != 0) {
            ADD_FAILURE() << "cannot open " << plotter.line();
            return {};
        }
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        EXPECT_TRUE(plotter.finish(true));
        StrokeFile file = read_stroke_file(strokes);
        EXPECT_EQ(file.error, "");
        EXPECT_TRUE(file.ended);
        return marks_of(file, file.runs);
    }
    ScopedTempDir dir{"strokes"};
};

// hp2xx's strokes of `path`: its vector output is PU and PD to absolute
// points, each on its own, after SP.
Marks hp2xx_strokes(const std::string& path) {
    std::string out = run_for_output({hp2xx_path(), "-q", "-t", "-m", "hpgl", "-f", "-", path});
    Marks marks;
    StrokeMark at;
    std::istringstream commands(out);
    std::string command;
    int pen = 1;
    while (std::getline(commands, command, ';')) {
        std::string name = command.substr(0, 2);
        double x = 0, y = 0;
        bool point = std::sscanf(command.c_str() + std::min<std::size_t>(2, command.size()),
                                 "%lf,%lf", &x, &y) == 2;
        if (name == "SP")
            pen = std::atoi(command.c_str() + 2);
        if (name == "PD" && point)
            marks.push_back({false, pen, at.x1, at.y1, x, y, 0, "solid"});
        if ((name == "PU" || name == "PD") && point) {
            at.x1 = x;
            at.y1 = y;
        }
    }
    return marks;
}

struct Extent {
    double left = 1e300, bottom = 1e300, right = -1e300, top = -1e300;
};

Extent extent_of(const Marks& marks) {
    Extent e;
    for (const StrokeMark& m : marks) {
        e.left = std::min({e.left, m.x1, m.x2});
        e.right = std::max({e.right, m.x1, m.x2});
        e.bottom = std::min({e.bottom, m.y1, m.y2});
        e.top = std::max({e.top, m.y1, m.y2});
    }
    return e;
}

// The strokes with a length, each once, as solid strokes of pen `pen`
// (hp2xx draws with pen 1 where no pen was chosen), moved by (dx, dy).
Marks distinct_strokes(const Marks& marks, int pen, double dx, double dy) {
    std::set<std::tuple<long, long, long, long>> seen;
    Marks kept;
    for (StrokeMark m : marks) {
        if (m.label)
            continue;
        m.pen = pen;
        m.line = "solid";  // hp2xx keeps no line type
        m.x1 += dx;
        m.x2 += dx;
        m.y1 += dy;
        m.y2 += dy;
        auto a = std::make_pair(std::lround(m.x1), std::lround(m.y1));
        auto b = std::make_pair(std::lround(m.x2), std::lround(m.y2));
        if (a == b)
            continue;
        if (b < a)
            std::swap(a, b);
        if (seen.insert({a.first, a.second, b.first, b.second}).second)
            kept.push_back(m);
    }
    return kept;
}

Marks of_pen(const Marks& marks, int pen) {
    Marks kept;
    for (const StrokeMark& m : marks)
        if (m.pen == pen)
            kept.push_back(m);
    return kept;
}

// Files of straight lines: each pen's strokes are hp2xx's, in the same
// place relative to each other, but for at most `differing` in a hundred.
TEST_F(StrokeModelTest, StraightLinesAreThoseHp2xxDraws) {
    if (!hp2xx_installed())
        GTEST_SKIP() << "hp2xx is not installed";
    struct Case {
        std::string path;
        std::vector<int> pens;  ///< the pens to compare
        double differing;       ///< per cent of the distinct strokes
    };
    const std::vector<Case> cases = {
        {EXAMPLES + "/square.plt", {1}, 0},
        {EXAMPLES + "/rosette.plt", {1}, 0},  // pen 2 writes a label
        {HP2XX_FILES + "/colors.hp", {1, 2, 3, 4, 5, 6, 7}, 0},
        {HP2XX_FILES + "/acad.hp", {1}, 0},
        // hp2xx splits a few of its strokes where their direction turns.
        {HP2XX_FILES + "/inter.hp", {1, 2, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Marks ours = draw(file_bytes(c.path));
        Marks theirs = hp2xx_strokes(c.path);
        Marks oursCompared, theirsCompared;
        for (int pen : c.pens) {
            Marks mine = of_pen(ours, pen);
            Marks other = of_pen(theirs, pen);
            oursCompared.insert(oursCompared.end(), mine.begin(), mine.end());
            theirsCompared.insert(theirsCompared.end(), other.begin(), other.end());
        }
        ASSERT_FALSE(oursCompared.empty());
        Extent mine = extent_of(oursCompared), other = extent_of(theirsCompared);
        Marks expected =
            distinct_strokes(theirsCompared, 0, mine.left - other.left, mine.bottom - other.bottom);
        Marks got = distinct_strokes(oursCompared, 0, 0, 0);
        // One pen for all: the pens are checked by the counts below.
        StrokeMatch match;
        match.tolerance = 1;
        match.keepInkless = true;
        StrokeComparison result = compare_strokes(expected, {got}, match);
        double allowed = c.differing / 100 * static_cast<double>(expected.size());
        EXPECT_LE(static_cast<double>(result.missing.size()), allowed)
            << parts_draw_the_whole(result).message();
        EXPECT_LE(static_cast<double>(result.foreign.size()), allowed);
        for (int pen : c.pens) {
            SCOPED_TRACE(pen);
            double theirCount =
                static_cast<double>(distinct_strokes(of_pen(theirs, pen), 0, 0, 0).size());
            double ourCount =
                static_cast<double>(distinct_strokes(of_pen(ours, pen), 0, 0, 0).size());
            EXPECT_NEAR(ourCount, theirCount, theirCount * c.differing / 100);
        }
    }
}

// Shapes both draw in strokes of their own making (circles as chords of
// their own size, fills as hatching of their own spacing) reach as far as
// each other, windows clipping them; circles are about as many strokes.
TEST_F(StrokeModelTest, ShapesReachTheExtentHp2xxFinds) {
    if (!hp2xx_installed())
        GTEST_SKIP() << "hp2xx is not installed";
    struct Case {
        std::string path;
        bool countsAlike;
    };
    const std::vector<Case> cases = {
        {HP2XX_FILES + "/ci.hp", true},         // concentric circles, no pen chosen
        {HP2XX_FILES + "/fill.plt", false},     // polygons hatched and edged, in a window
        {HP2XX_FILES + "/fwedges.plt", false},  // hatched rectangles and wedges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Marks ours = draw(file_bytes(c.path));
        Marks strokes;
        for (const StrokeMark& m : ours)
            if (!m.label)
                strokes.push_back(m);
        Marks theirs = hp2xx_strokes(c.path);
        ASSERT_FALSE(strokes.empty());
        ASSERT_FALSE(theirs.empty());
        Extent mine = extent_of(strokes), other = extent_of(theirs);
        EXPECT_NEAR(mine.right - mine.left, other.right - other.left, 2);
        EXPECT_NEAR(mine.top - mine.bottom, other.top - other.bottom, 2);
        if (c.countsAlike) {
            EXPECT_NEAR(static_cast<double>(strokes.size()), static_cast<double>(theirs.size()),
                        0.02 * static_cast<double>(theirs.size()));
        }
    }
    Marks circles = draw(file_bytes(HP2XX_FILES + "/ci.hp"));
    EXPECT_EQ(of_pen(circles, 0).size(), circles.size()) << "the file chooses no pen";
}

// Counted by hand: eight boxes up a stair, each with its label "Box N".
TEST_F(StrokeModelTest, TheStairsAreEightBoxesAndTheirLabels) {
    Marks marks = draw(file_bytes(EXAMPLES + "/stairs.plt"));
    Marks strokes, characters;
    for (const StrokeMark& m : marks) (m.label ? characters : strokes).push_back(m);
    ASSERT_EQ(strokes.size(), 32u);
    ASSERT_EQ(characters.size(), 32u) << "four characters a label, the space leaves none";
    for (int box = 0; box < 8; ++box) {
        SCOPED_TRACE(box + 1);
        Extent e = extent_of(Marks(strokes.begin() + 4 * box, strokes.begin() + 4 * box + 4));
        EXPECT_EQ(e.left, 700 * box);
        EXPECT_EQ(e.bottom, 500 * box);
        EXPECT_EQ(e.right - e.left, 600);
        EXPECT_EQ(e.top - e.bottom, 400);
        const StrokeMark& first = characters[4 * box];
        const StrokeMark& digit = characters[4 * box + 3];
        EXPECT_EQ(first.code, 'B');
        EXPECT_EQ(first.x1, 700 * box + 60);
        EXPECT_EQ(first.y1, 500 * box + 150);
        EXPECT_EQ(digit.code, '1' + box);
        EXPECT_EQ(digit.x1 - first.x1, 4 * 1.5 * first.x2) << "past the space";
    }
}

// Every printable character twice, in two sizes.
TEST_F(StrokeModelTest, TheCharacterTableHasEveryPrintableCharacterTwice) {
    Marks marks = draw(file_bytes(HP2XX_FILES + "/ascii.hp"));
    std::vector<int> seen(128, 0);
    for (const StrokeMark& m : marks) {
        ASSERT_TRUE(m.label) << describe_mark(m);
        ASSERT_LT(m.code, 128);
        seen[static_cast<std::size_t>(m.code)]++;
    }
    for (int code = '!'; code <= '~'; ++code)
        EXPECT_EQ(seen[static_cast<std::size_t>(code)], 2) << code;
    EXPECT_EQ(marks.size(), 2u * ('~' - '!' + 1));
    EXPECT_GT(marks.back().y2, marks.front().y2) << "the second table is larger";
}

// Sent by penspool, whole, a file without a directive draws the strokes it
// draws sent straight to the plotter: the reference a resume test compares
// its parts with.
TEST_F(StrokeModelTest, PenspoolDrawsTheStrokesOfTheFileSentWhole) {
    for (const char* name : {"square.plt", "stairs.plt"}) {
        SCOPED_TRACE(name);
        const std::string plot = file_bytes(EXAMPLES + "/" + name);
        const Marks straight = draw(plot);
        ScopedTempDir strokesDir("penspool-strokes");
        const std::string strokes = strokesDir.file("strokes");
        E2eCase c;
        c.name = name;
        c.files = {{name, plot}};
        c.words = {name};
        c.plotterOptions = {"--strokes", strokes};
        c.received = [](const std::string&) { return ::testing::AssertionSuccess(); };
        c.after = [&](CaseRun&) {
            StrokeFile file = read_stroke_file(strokes);
            ASSERT_EQ(file.error, "");
            EXPECT_TRUE(file.ended);
            StrokeComparison result = compare_strokes(straight, {marks_of(file, 1)});
            EXPECT_TRUE(parts_draw_the_whole(result));
            EXPECT_TRUE(nothing_drawn_twice(result));
        };
        run_case(c, {built_tools(), std::chrono::milliseconds(60000)});
    }
}

// The judge at work on a drawing stopped by a power cut and resumed by hand
// as a sender should and should not: each part on a plotter of its own,
// both in one stroke file.
TEST_F(StrokeModelTest, AResumeIsJudgedByWhatThePlotterDrew) {
    const std::string head = "IN;SP1;PU0,0;PD1000,0,1000,1000;SP2;LT2,3;PR;PD-1000,0,";
    const std::string plot = head + "0,-1000;PA;PU2000,0;LBAB\x03;";
    const Marks whole = draw(plot);
    ASSERT_EQ(whole.size(), 6u);

    // The power goes once the first stroke of pen 2 is drawn; the sender
    // stops there.
    const std::string cutAt = std::to_string(head.size());
    Marks first = draw(head, {"--power-cut-after", cutAt, "--strokes-append"});
    ASSERT_EQ(first.size(), 3u);
    // Drawn surely up to the SP2 (L), maybe up to the cut (U).
    const std::int64_t surely = static_cast<std::int64_t>(plot.find("SP2;") + 3);
    const Marks window = marks_by_bytes(whole, surely, static_cast<std::int64_t>(head.size()));
    ASSERT_EQ(window.size(), 1u);

    struct Case {
        const char* what;
        std::string resume;
        bool whole, twiceInWindow, once;
    };
    const std::vector<Case> cases = {
        {"from the last pair surely drawn, the state restored",
         "IN;SP2;LT2,3;PU1000,1000;PR;PD-1000,0,0,-1000;PA;PU2000,0;LBAB\x03;", true, true, false},
        {"from the cut", "IN;SP2;LT2,3;PU0,1000;PR;PD0,-1000;PA;PU2000,0;LBAB\x03;", true, true,
         true},
        {"relative mode lost", "IN;SP2;LT2,3;PU1000,1000;PD-1000,0,0,-1000;PA;PU2000,0;LBAB\x03;",
         false, true, true},
        {"the line type lost", "IN;SP2;PU1000,1000;PR;PD-1000,0,0,-1000;PA;PU2000,0;LBAB\x03;",
         false, true, true},
        {"the pen lost", "IN;LT2,3;PU1000,1000;PR;PD-1000,0,0,-1000;PA;PU2000,0;LBAB\x03;", false,
         true, true},
        {"from before the first pen",
         "IN;SP1;PU0,0;PD1000,0,1000,1000;SP2;LT2,3;PR;PD-1000,0,0,-1000;PA;"
         "PU2000,0;LBAB\x03;",
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marks second = draw(c.resume, {"--strokes-append"});
        StrokeFile file = read_stroke_file(dir.file("strokes"));
        ASSERT_GE(file.runs, 2);
        EXPECT_EQ(file.cuts.size(), 1u);
        StrokeComparison result = compare_strokes(whole, {first, second});
        EXPECT_EQ(bool(parts_draw_the_whole(result)), c.whole)
            << parts_draw_the_whole(result).message();
        EXPECT_EQ(bool(twice_only_among(result, window)), c.twiceInWindow);
        EXPECT_EQ(bool(nothing_drawn_twice(result)), c.once);
    }
}

}  // namespace
}  // namespace penspool::e2e
