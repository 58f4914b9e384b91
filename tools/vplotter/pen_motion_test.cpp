#include "pen_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace penspool::vplotter {
namespace {

// 10 cm/s both ways, 0.1 g, a lift or drop 0.1 s, a pen change 1 s; the
// scaling points span 10000 by 7200 plotter units.
const DrawSpeed SPEED{true, 10, 10, 0.1, 0.1, 1};
const Box P1P2{250, 279, 10250, 7479};
const double A = 0.1 * 980.665;

double cm(double units) {
    return stroke_seconds(units * 0.0025, 10, A);
}

double draw(const std::string& text) {
    PenMotion motion;
    start_pen_motion(motion, SPEED, P1P2);
    double total = 0;
    for (char c : text) total += draw_byte(motion, static_cast<std::uint8_t>(c));
    EXPECT_NEAR(total, motion.totalSeconds, 1e-9);
    return total;
}

TEST(PenMotion, StrokesRunFromRestToRest) {
    // 10 cm at 10 cm/s: 1 s cruising plus the time lost speeding up and
    // slowing down, v/a; 0.1 cm is too short to reach 10 cm/s.
    EXPECT_DOUBLE_EQ(stroke_seconds(10, 10, A), 1 + 10 / A);
    EXPECT_DOUBLE_EQ(stroke_seconds(0.1, 10, A), 2 * std::sqrt(0.1 / A));
    EXPECT_DOUBLE_EQ(stroke_seconds(10, 10, 0), 1);
    EXPECT_DOUBLE_EQ(stroke_seconds(0, 10, A), 0);
}

TEST(PenMotion, TimesEachFamilyOfInstructions) {
    const double CHORD5 = 2 * 1000 * std::sin(2.5 * M_PI / 180);
    struct Case {
        const char* what;
        std::string text;
        double seconds;
    };
    const std::vector<Case> cases = {
        {"a pen, a drop, two strokes, a lift", "SP1;PU0,0;PD4000,0,4000,4000;PU;",
         1 + 0.1 + 2 * cm(4000) + 0.1},
        {"relative moves, pen up between", "PR;PD400,0;PU400,0;PD400,0;", 0.1 + 3 * cm(400) + 0.2},
        {"VS slows the pen down, not up", "VS5;PD4000,0;VS20;PD8000,0;",
         0.1 + stroke_seconds(10, 5, A) + cm(4000)},
        {"scaled coordinates", "IP0,0,4000,4000;SC0,1,0,1;PD1,0;", 0.1 + cm(4000)},
        {"an arc is chords", "PU1000,0;PD;AA0,0,90;", cm(1000) + 0.1 + 18 * cm(CHORD5)},
        {"a circle: out, round, back", "PU0,0;CI1000;",
         cm(1000) + 0.1 + 72 * cm(CHORD5) + 0.1 + cm(1000)},
        // Down the diagonal, back along the top, down the other diagonal,
        // then on by half a cell.
        {"a label: two strokes a character", "SI0.1,0.2;PU0,0;LBA\x03",
         2 * (0.1 + cm(std::hypot(40.0, 80.0)) + 0.1) + cm(40) + cm(20)},
        // Lines at 0 and 100, the second drawn back; then home.
        {"a hatched rectangle", "FT3,100,0;PU0,0;RA200,200;",
         2 * (0.1 + cm(200) + 0.1) + cm(100) + cm(100)},
        {"an encoded polyline", "PE<=\xbf\xbfG\xc2\xbf;", 0.1 + cm(100)},
        {"device-like escapes are no drawing",
         "\x1b%-12345X@PJL ENTER\n\x1b"
         "E\x1b%1BPD400,0;",
         0.1 + cm(400)},
        // Eight characters in cells of the default 75 by 108 units.
        {"a label holds no instruction", "LBPD4000,0\x03",
         8 * (0.4 + 2 * cm(std::hypot(75.0, 108.0)) + cm(75) + cm(37.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(draw(c.text), c.seconds, 1e-9);
    }
}

TEST(PenMotion, AnInstructionOpenAtTheEndIsCarriedOutWhenTheBytesEnd) {
    PenMotion motion;
    start_pen_motion(motion, SPEED, P1P2);
    double seconds = 0;
    for (char c : std::string("SP1;PD4000,0"))
        seconds += draw_byte(motion, static_cast<std::uint8_t>(c));
    EXPECT_NEAR(seconds, 1 + 0.1, 1e-9) << "the pen, and the drop of PD";
    EXPECT_NEAR(finish_drawing(motion), cm(4000), 1e-9);
    EXPECT_EQ(finish_drawing(motion), 0);
}

}  // namespace
}  // namespace penspool::vplotter

namespace penspool::vplotter {
namespace {

// A coordinate to two decimals, without trailing zeros: "70.71", "100", "-5".
std::string figure(double v) {
    if (std::abs(v) < 0.005)
        v = 0;
    char text[40];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// "S1 0,0 100,0" for a solid stroke of pen 1, "S1 0,0 100,0 LT2,4" for one
// of line type 2, "L1 100,100 40x80 A" for a character.
std::string mark_text(const PenMark& m) {
    std::string at = figure(m.a.x) + "," + figure(m.a.y);
    if (m.kind == MarkKind::LABEL)
        return "L" + std::to_string(m.pen) + " " + at + " " + figure(m.b.x) + "x" + figure(m.b.y) +
               " " + std::string(1, static_cast<char>(m.code)) +
               (m.direction != 0 ? " @" + figure(m.direction) : "");
    std::string line =
        m.line.solid ? "" : " LT" + figure(m.line.pattern) + "," + figure(m.line.length);
    return "S" + std::to_string(m.pen) + " " + at + " " + figure(m.b.x) + "," + figure(m.b.y) +
           line;
}

std::vector<std::string> marks_of(const std::string& text, const DrawSpeed& speed = {}) {
    PenMotion motion;
    start_pen_motion(motion, speed, P1P2, true);
    for (char c : text) draw_byte(motion, static_cast<std::uint8_t>(c));
    finish_drawing(motion);
    std::vector<std::string> marks;
    for (const PenMark& m : motion.marks) marks.push_back(mark_text(m));
    return marks;
}

using Marks = std::vector<std::string>;

TEST(PenMarks, EachFamilyOfInstructionsLeavesItsStrokes) {
    struct Case {
        const char* what;
        std::string text;
        Marks marks;
    };
    const std::vector<Case> cases = {
        {"absolute moves; pen-up moves leave nothing",
         "SP1;PU0,0;PD100,0,100,100;PU200,0;PD;",
         {"S1 0,0 100,0", "S1 100,0 100,100"}},
        {"relative moves, with PU and PD in relative mode",
         "SP1;PU100,100;PR;PD100,0;PU0,100;PD-100,0;PA;PD0,0;",
         {"S1 100,100 200,100", "S1 200,200 100,200", "S1 100,200 0,0"}},
        {"PA and PR with the pen down draw too",
         "SP1;PD;PA100,0;PR0,50;",
         {"S1 0,0 100,0", "S1 100,0 100,50"}},
        {"pen changes, and pen 0 holds none",
         "SP1;PD100,0;SP2;PD100,100;SP0;PD0,100;",
         {"S1 0,0 100,0", "S2 100,0 100,100", "S0 100,100 0,100"}},
        {"the pen stays down over instructions that do not lift it",
         "SP3;PD;SP3;VS10;PA50,0;",
         {"S3 0,0 50,0"}},
        {"IN lifts the pen", "SP1;PD;IN;PA100,0;", {}},
        {"IN ends relative mode", "SP1;PR;PD10,0;IN;PD100,0;", {"S1 0,0 10,0", "S1 10,0 100,0"}},
        {"DF ends relative mode and scaling", "SP1;SC0,10,0,10;PR;DF;PD100,0;", {"S1 0,0 100,0"}},
        {"IP and SC scale user units",
         "IP0,0,4000,4000;SC0,100,0,100;SP1;PU0,0;PD50,0;PR;PD0,25;",
         {"S1 0,0 2000,0", "S1 2000,0 2000,1000"}},
        {"isotropic scaling keeps the aspect",
         "IP0,0,4000,2000;SC0,10,0,10,1;SP1;PU0,0;PD10,10;",
         {"S1 1000,0 3000,2000"}},
        {"an arc with the pen down is chords",
         "SP1;PU100,0;PD;AA0,0,90,45;",
         {"S1 100,0 70.71,70.71", "S1 70.71,70.71 0,100"}},
        {"a relative arc, clockwise", "SP1;PU100,0;PD;AR-100,0,-90,90;", {"S1 100,0 0,-100"}},
        {"an arc with the pen up draws nothing", "SP1;PU100,0;AA0,0,90;", {}},
        {"a circle is drawn whole, the pen down only on it",
         "SP1;PU0,0;CI100,90;",
         {"S1 100,0 0,100", "S1 0,100 -100,0", "S1 -100,0 0,-100", "S1 0,-100 100,0"}},
        {"an edged rectangle",
         "SP1;PU0,0;EA100,50;",
         {"S1 0,0 100,0", "S1 100,0 100,50", "S1 100,50 0,50", "S1 0,50 0,0"}},
        {"a hatched rectangle",
         "SP1;FT3,50,0;PU0,0;RA100,100;",
         {"S1 0,0 100,0", "S1 100,50 0,50"}},
        {"a polygon edged",
         "SP1;PU0,0;PM0;PD100,0,100,100;PM2;EP;",
         {"S1 0,0 100,0", "S1 100,0 100,100", "S1 100,100 0,0"}},
        {"a label is its characters; space and CR move",
         "SP2;SI0.1,0.2;PU100,100;LBA b\rC\x03",
         {"L2 100,100 40x80 A", "L2 220,100 40x80 b", "L2 100,100 40x80 C"}},
        {"DT's terminator ends the label, and the pen goes on from its end",
         "SP1;DT*;PU0,0;LBX*PD100,0;",
         {"L1 0,0 75x108 X", "S1 112.5,0 100,0"}},
        {"an encoded polyline: a pen, an absolute pen-up move, a relative stroke",
         "PE:\xc3<=\xbf\xbfG\xc2\xbf;",
         {"S2 0,0 100,0"}},
        {"a pair still open at the end is drawn", "SP1;PD40,0", {"S1 0,0 40,0"}},
        {"line types, until LT alone, IN or DF",
         "SP1;LT2,3;PD10,0;LT;PD20,0;LT-1;PD30,0;IN;PD40,0;LT6;DF;PD50,0;",
         {"S1 0,0 10,0 LT2,3", "S1 10,0 20,0", "S1 20,0 30,0 LT-1,4", "S1 30,0 40,0",
          "S1 40,0 50,0"}},
        {"DI and DR turn labels, CR and LF follow; DF ends it",
         "SP1;SI0.1,0.2;DI0,1;PU100,100;LBAB\r\nC\x03"
         "DR-100,0;LBD\x03"
         "DF;LBE\x03",
         {"L1 100,100 40x80 A @90", "L1 100,160 40x80 B @90", "L1 260,100 40x80 C @90",
          "L1 260,160 40x80 D @180", "L1 200,160 75x108 E"}},
        {"a window clips strokes and keeps the characters that reach into it",
         "SP1;IW0,0,100,100;PU-50,50;PD150,50;PU50,50;PD50,150,150,150;PU90,0;LBAB\x03",
         {"S1 0,50 100,50", "S1 50,50 50,100", "L1 90,0 75x108 A"}},
        {"IW alone, IN and DF end the window",
         "SP1;IW0,0,10,10;PD20,0;IW;PD40,0;IW0,0,10,10;IN;PD60,0;IW0,0,10,10;DF;PD80,0;",
         {"S1 0,0 10,0", "S1 20,0 40,0", "S1 40,0 60,0", "S1 60,0 80,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(marks_of(c.text), c.marks);
    }
}

// Drawing at the pen's speed changes when marks are done, never what they
// are.
TEST(PenMarks, MarksAreTheSameAtThePensSpeedAndEachIsDoneAfterTheOneBefore) {
    const std::string text = "SP1;PU0,0;PD4000,0,4000,4000;CI500;LBAB\x03";
    EXPECT_EQ(marks_of(text, SPEED), marks_of(text));
    PenMotion motion;
    start_pen_motion(motion, SPEED, P1P2, true);
    double done = 0;
    for (char c : text) {
        double seconds = draw_byte(motion, static_cast<std::uint8_t>(c));
        for (const PenMark& m : motion.marks) {
            EXPECT_GT(m.seconds, 0);
            EXPECT_LE(m.seconds, seconds + 1e-12);
        }
        motion.marks.clear();
        done += seconds;
    }
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace penspool::vplotter
