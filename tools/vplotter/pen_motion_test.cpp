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
