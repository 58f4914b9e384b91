#include "drawing/hpgl_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace penspool {
namespace {

struct Recorded {
    std::vector<PenMove> moves;
    std::vector<DrawingEvent> events;
};

void record_move(const PenMove& move, void* context) {
    static_cast<Recorded*>(context)->moves.push_back(move);
}
void record_event(const DrawingEvent& event, void* context) {
    static_cast<Recorded*>(context)->events.push_back(event);
}

struct Reading {
    std::unique_ptr<HpglReader> reader = std::make_unique<HpglReader>();
    Recorded recorded;
};

// Reads `text` whole, or one byte a call.
Reading read(const std::string& text, bool byteByByte = false, ReaderSetup setup = {}) {
    Reading reading;
    DrawingObserver observer{record_move, record_event, &reading.recorded};
    start_hpgl_reader(*reading.reader, setup);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (byteByByte) {
        for (std::size_t i = 0; i < text.size(); ++i)
            feed_hpgl_reader(*reading.reader, bytes + i, 1, &observer);
    } else {
        feed_hpgl_reader(*reading.reader, bytes, text.size(), &observer);
    }
    finish_hpgl_reader(*reading.reader, &observer);
    return reading;
}

double total_down(const DrawingSummary& s) {
    double sum = 0;
    for (double d : s.penDownDistance) sum += d;
    return sum;
}

// A chord of a circle of radius 100 that spans 5 degrees.
const double CHORD = 2 * 100 * std::sin(2.5 * M_PI / 180);
// One character at the default size (0.75 % and 1.5 % of the default P1-P2
// span of 10000 by 7200): two diagonals of a 75 by 108 cell.
const double GLYPH = 2 * std::hypot(75.0, 108.0);

struct Fragment {
    const char* family;
    std::string text;
    double x, y;       // the pen's position at the end
    std::int16_t pen;  // the pen selected at the end
    double lowX, lowY, highX, highY;
    double length;  // pen-down distance of `pen`
    std::int64_t lifts;
};

TEST(HpglReader, FollowsEachFamilyOfInstructions) {
    const std::vector<Fragment> fragments = {
        {"PU PD absolute", "IN;SP1;PU0,0;PD100,0,100,100;", 100, 100, 1, 0, 0, 100, 100, 200, 0},
        {"PA PR with the pen as it stands", "SP2;PA0,0;PD;PR10,0,0,10;PU;", 10, 10, 2, 0, 0, 10, 10,
         20, 1},
        {"separators: blanks, line ends, signs", "SP1 PU 0 0\nPD 50 0\r\n-50+0;", -50, 0, 1, -50, 0,
         50, 0, 150, 0},
        {"IP and SC", "IP0,0,1000,2000;SC0,10,0,10;SP1;PU0,0;PD10,10;", 1000, 2000, 1, 0, 0, 1000,
         2000, std::hypot(1000.0, 2000.0), 0},
        {"SC type 2, factors", "IP100,100,1000,1000;SC0,2,0,3,2;SP1;PU0,0;PD10,0;", 120, 100, 1,
         100, 100, 120, 100, 20, 0},
        {"SC off again", "IP0,0,1000,1000;SC0,10,0,10;SC;SP1;PU0,0;PD10,0;", 10, 0, 1, 0, 0, 10, 0,
         10, 0},
        {"AA quarter arc", "SP1;PU100,0;PD;AA0,0,90;", 0, 100, 1, 0, 0, 100, 100, 18 * CHORD, 0},
        {"AR with a chord angle", "SP1;PU100,0;PD;AR-100,0,90,10;", 0, 100, 1, 0, 0, 100, 100,
         9 * 2 * 100 * std::sin(5 * M_PI / 180), 0},
        {"CI returns to its centre", "SP1;PU0,0;CI100;", 0, 0, 1, -100, -100, 100, 100, 72 * CHORD,
         1},
        {"EA and ER outlines", "SP1;PU0,0;EA100,50;ER10,10;", 0, 0, 1, 0, 0, 100, 50, 340, 2},
        {"RA hatched", "SP1;FT3,10,0;PU0,0;RA100,100;", 0, 0, 1, 0, 0, 100, 90, 1000, 10},
        {"RR solid, pen width", "SP1;PT0.25;PU0,0;RR100,20;", 0, 0, 1, 0, 0, 100, 10, 200, 2},
        {"EW wedge", "SP1;PU0,0;EW100,0,90,90;", 0, 0, 1, 0, 0, 100, 100,
         200 + 100 * std::sqrt(2.0), 1},
        {"PM polygon, EP edges", "SP1;PA0,0;PM0;PD100,0,100,100,0,100;PM2;EP;", 0, 0, 1, 0, 0, 100,
         100, 400, 1},
        {"PM polygon, FP fill", "SP1;FT3,50,0;PA0,0;PM0;PD100,0,100,100,0,100;PM2;FP;", 0, 0, 1, 0,
         0, 100, 50, 200, 2},
        {"LB text to ETX", "SP1;PU0,0;LBAB\x03", 225, 0, 1, 0, 0, 187.5, 108, 2 * GLYPH, 4},
        {"LB text is no instruction", "SP1;PU0,0;LBPD9\x03PD10,0;", 10, 0, 1, 0, 0, 337.5, 108,
         3 * GLYPH + 327.5, 6},
        {"DT terminator, blank advances", "SP1;DT#;PU0,0;LBA B#", 337.5, 0, 1, 0, 0, 300, 108,
         2 * GLYPH, 4},
        {"SI absolute size, CR LF", "SP1;SI0.1,0.2;PU0,0;LBA\r\nB\x03", 60, -160, 1, 0, -160, 40,
         80, 4 * std::hypot(40.0, 80.0), 4},
        {"DI turns labels, CP and line ends", "SP1;DI0,1;PU0,0;CP0,-.5;LBA\r\nB\x03", 324, 112.5, 1,
         0, 0, 324, 75, 2 * GLYPH, 4},
        {"PE absolute and relative", "SP1;PE<=\xbf\xbfG\xc2\xbf\xbfG\xc2;", 100, 100, 1, 0, 0, 100,
         100, 200, 0},
        {"PE seven-bit", "SP1;PE7<=__Ge__Ge;", 100, 100, 1, 0, 0, 100, 100, 200, 0},
        {"PE fractional bits", "SP1;PE>\xc1<=\xbf\xbfG\xc2\xbf;", 50, 0, 1, 0, 0, 50, 0, 50, 0},
        {"PE pen select", "PE:\xc3<=\xbf\xbfG\xc2\xbf;", 100, 0, 2, 0, 0, 100, 0, 100, 0},
        {"PE negative, pen up in the middle", "SP1;PE<=\xbf\xbfH\xc2\xbf<G\xc2\xbfH\xc2\xbf;", -100,
         0, 1, -100, 0, 0, 0, 200, 1},
        {"device control inside a number", "SP1;PU0,0;PD1\x1b.B\x1b.I81;;17:00,0;", 100, 0, 1, 0, 0,
         100, 0, 100, 0},
        {"unknown instruction passed over", "SP1;PU0,0;XY12,34;CO\"PD9,9\";PD10,0;", 10, 0, 1, 0, 0,
         10, 0, 10, 0},
        {"HP-GL/2 behind PJL and ESC %B",
         "\x1b%-12345X@PJL ENTER LANGUAGE=HPGL2\r\n\x1b"
         "E\x1b%1BIN;SP1;PD10,0;\x1b%0A\x1b*r1A"
         "PD99,99;",
         10, 0, 1, 0, 0, 10, 0, 10, 0},
        {"IN lifts and resets", "SP1;PD;PR10,0;IN;PA20,0;", 20, 0, 1, 0, 0, 10, 0, 10, 1},
    };
    for (const Fragment& f : fragments) {
        SCOPED_TRACE(f.family);
        Reading r = read(f.text);
        const DrawingSummary& s = r.reader->summary;
        EXPECT_EQ(s.language, PlotLanguage::HPGL);
        EXPECT_NEAR(r.reader->position.x, f.x, 1e-6);
        EXPECT_NEAR(r.reader->position.y, f.y, 1e-6);
        EXPECT_EQ(r.reader->pen, f.pen);
        ASSERT_TRUE(s.hasExtent);
        EXPECT_NEAR(s.low.x, f.lowX, 1e-6);
        EXPECT_NEAR(s.low.y, f.lowY, 1e-6);
        EXPECT_NEAR(s.high.x, f.highX, 1e-6);
        EXPECT_NEAR(s.high.y, f.highY, 1e-6);
        EXPECT_NEAR(s.penDownDistance[static_cast<std::size_t>(f.pen)], f.length, 1e-6);
        EXPECT_NEAR(total_down(s), f.length, 1e-6);
        EXPECT_EQ(s.penLifts, f.lifts);

        // The same bytes a byte at a time make the same moves.
        Reading single = read(f.text, true);
        ASSERT_EQ(single.recorded.moves.size(), r.recorded.moves.size());
        for (std::size_t i = 0; i < r.recorded.moves.size(); ++i) {
            EXPECT_EQ(single.recorded.moves[i].to.x, r.recorded.moves[i].to.x);
            EXPECT_EQ(single.recorded.moves[i].to.y, r.recorded.moves[i].to.y);
            EXPECT_EQ(single.recorded.moves[i].penDown, r.recorded.moves[i].penDown);
        }
        EXPECT_EQ(single.reader->summary.penLifts, s.penLifts);
    }
}

TEST(HpglReader, TellsWhichFilesAreNotHpgl) {
    struct Case {
        const char* what;
        std::string text;
        PlotLanguage language;
    };
    const std::vector<Case> cases = {
        {"PostScript", "%!PS-Adobe-3.0\n", PlotLanguage::NOT_HPGL},
        {"PostScript behind PJL", "\x1b%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS\nIN;PD;",
         PlotLanguage::NOT_HPGL},
        {"a maker's own language", ";: ECN A 0,0 D 100,100\n", PlotLanguage::NOT_HPGL},
        {"binary", std::string("\x01\x80\x02\x00\x10", 5), PlotLanguage::NOT_HPGL},
        {"letters that are no instruction", "Hello world", PlotLanguage::NOT_HPGL},
        {"empty", "", PlotLanguage::NOT_HPGL},
        {"PCL and nothing else",
         "\x1b"
         "E\x1b&l0O\x1b%0AText",
         PlotLanguage::NOT_HPGL},
        {"HP-GL", "IN;", PlotLanguage::HPGL},
        {"HP-GL after device control", "\x1b.(;\x1b.I81;;17:\x1b.N;19:IN;", PlotLanguage::HPGL},
        {"HP-GL after ETX and blanks", "\x03\r\n  in;sp1;", PlotLanguage::HPGL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reading r = read(c.text);
        EXPECT_EQ(r.reader->summary.language, c.language);
        if (c.language == PlotLanguage::NOT_HPGL) {
            EXPECT_FALSE(r.reader->summary.hasExtent);
            EXPECT_TRUE(r.recorded.moves.empty());
        }
    }
}

TEST(HpglReader, ReportsPenSelectionsWithTheirBytes) {
    std::string text = "IN;SP2;LBSP3;\x03PU;SP4PD;\x1b.@SP5:SP;PE:\xc7;";
    Reading r = read(text);
    std::vector<DrawingEvent>& e = r.recorded.events;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, DrawingEventKind::PEN_SELECTED);
    EXPECT_EQ(text.substr(e[0].start, e[0].end - e[0].start), "SP2;");
    EXPECT_EQ(e[0].pen, 2);
    EXPECT_EQ(text.substr(e[1].start, e[1].end - e[1].start), "SP4");
    EXPECT_EQ(e[1].pen, 4);
    // Device control ends at the first byte that is no parameter of it.
    EXPECT_EQ(e[2].pen, 5);
    EXPECT_EQ(e[3].kind, DrawingEventKind::PEN_SELECTED);
    EXPECT_EQ(e[3].pen, 0);
    EXPECT_EQ(e[4].kind, DrawingEventKind::PEN_IN_POLYLINE);
    EXPECT_EQ(e[4].pen, 4);
    EXPECT_TRUE(r.reader->summary.penFromPolyline);
    EXPECT_EQ(r.reader->pen, 4);
}

TEST(HpglReader, PlacesTheDrawingAsThePlotOriginDirectiveWould) {
    std::string text = "IN;\x1b<PLOT ORIGIN 1,1000,500,31000,20500;SP1;PU1000,500;PD2000,500;";
    ReaderSetup setup;
    setup.actOnOriginDirective = true;
    Reading acted = read(text, false, setup);
    ASSERT_FALSE(acted.recorded.events.empty());
    EXPECT_EQ(acted.recorded.events[0].kind, DrawingEventKind::PLOT_ORIGIN);
    EXPECT_EQ(acted.recorded.events[0].originMode, 1);
    EXPECT_TRUE(acted.reader->summary.plotOrigin);
    // Mode 1 puts the drawing's corner on P1, one drawing unit a plotter unit.
    EXPECT_NEAR(acted.reader->summary.low.x, setup.defaultP1.x, 1e-6);
    EXPECT_NEAR(acted.reader->summary.low.y, setup.defaultP1.y, 1e-6);
    EXPECT_NEAR(acted.reader->summary.penDownDistance[1], 1000, 1e-6);

    Reading passed = read(text);
    EXPECT_TRUE(passed.reader->summary.plotOrigin);
    EXPECT_NEAR(passed.reader->summary.low.x, 1000, 1e-6);
}

// A later stage maps bytes to drawing time: each move names the byte that
// completed it.
TEST(HpglReader, EachMoveNamesTheByteThatCompletedIt) {
    std::string text = "SP1;PD10,0,20,0;CI5;";
    Reading r = read(text);
    std::vector<std::int64_t> offsets;
    for (const PenMove& m : r.recorded.moves) offsets.push_back(m.offset);
    ASSERT_GE(offsets.size(), 4u);
    EXPECT_EQ(offsets[0], 3) << "SP1's terminator";
    EXPECT_EQ(offsets[1], 5) << "the drop of PD, at its second letter";
    EXPECT_EQ(text[offsets[2]], ',') << "the first pair ends at the comma after it";
    EXPECT_EQ(offsets[3], 15) << "the second pair ends at the terminator";
    for (std::size_t i = 4; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], 19) << "CI's terminator";
}

// Numbers far beyond a plotter's range are held to it, so no arithmetic
// leaves its type (the sanitizers stop the test otherwise).
TEST(HpglReader, HostileNumbersStayInBounds) {
    const std::vector<std::string> texts = {
        "IP0,0,1000,1000;SC0,10,0,10,30904700;SP1;PD5,5;",
        "SP99999999999;FT99999999,0.0000001,1e9;PT0.0000001;PU0,0;RA99999999999,99999999999;",
        "SP1;PE>\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xc1=\xbf\xbfG\xc2;",
        "SP1;PU0,0;PD;AA999999999999,0,999999999,0.00001;CI-99999999999,0;",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Reading r = read(text);
        for (const PenMove& m : r.recorded.moves) {
            EXPECT_TRUE(std::isfinite(m.to.x) && std::isfinite(m.to.y));
        }
    }
}

TEST(HpglReader, GivesEachMoveTheVelocityOfItsPen) {
    Reading r = read("VS20;VS5,2;SP1;PU0,0;PD10,0;SP2;PD20,0;VS;PD30,0;");
    std::vector<double> downVelocities;
    for (const PenMove& m : r.recorded.moves)
        if (m.penDown && move_length(m) > 0)
            downVelocities.push_back(m.velocity);
    EXPECT_EQ(downVelocities, (std::vector<double>{20, 5, 0}));
}

// Labels and CP move the pen along the direction DI gives and across it,
// as the plotter does: a label turned up goes up, and CP's lines go across.
TEST(HpglReader, LabelsAndCharacterMovesFollowTheLabelDirection) {
    struct Case {
        const char* what;
        std::string text;
        double x, y;
    };
    // The cell is 46.8 by 93.2 (SI in cm); a cell advances 1.5 widths, a
    // line is 2 heights.
    const std::string up = "IN;SI.117,.233;DI0,1;PA4545,745;";
    const std::vector<Case> cases = {
        {"CP across a label turned up", up + "CP0,-.5;", 4545 + 93.2, 745},
        {"a label turned up", up + "LB66\x03", 4545, 745 + 2 * 1.5 * 46.8},
        {"a line feed and a carriage return", up + "LB6\n\r\x03", 4545 + 2 * 93.2, 745},
        {"unturned", "IN;SI.117,.233;PA4545,745;CP1,1;", 4545 + 1.5 * 46.8, 745 + 2 * 93.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reading r = read(c.text);
        EXPECT_NEAR(r.reader->position.x, c.x, 0.5);
        EXPECT_NEAR(r.reader->position.y, c.y, 0.5);
    }
}

TEST(HpglReader, KeepsTheSettingsARestartMustRepeat) {
    struct Case {
        const char* what;
        std::string text;
        bool windowSet, windowInUserUnits;
        double windowLeft, rotation;
        bool lineTypeSet;
        std::int16_t lineType;
        double lineTypeLength, run, rise;
    };
    const std::vector<Case> cases = {
        {"defaults", "IN;", false, false, 0, 0, false, 0, 4, 1, 0},
        {"IW in plotter units", "IW100,200,3000,4000;", true, false, 100, 0, false, 0, 4, 1, 0},
        {"IW while scaled", "SC0,10,0,10;IW1,1,9,9;", true, true, 1, 0, false, 0, 4, 1, 0},
        {"IW; lifts the window", "IW1,2,3,4;IW;", false, false, 0, 0, false, 0, 4, 1, 0},
        {"RO", "RO90;", false, false, 0, 90, false, 0, 4, 1, 0},
        {"LT with a length", "LT2,6.5;", false, false, 0, 0, true, 2, 6.5, 1, 0},
        {"LT; is solid", "LT3;LT;", false, false, 0, 0, false, 0, 4, 1, 0},
        {"DI", "DI0,1;", false, false, 0, 0, false, 0, 4, 0, 1},
        {"DF resets all but RO", "IW1,2,3,4;RO180;LT1;DI0,-1;DF;", false, false, 0, 180, false, 0,
         4, 1, 0},
        {"IN resets RO too", "RO270;LT1;IN;", false, false, 0, 0, false, 0, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reading r = read(c.text);
        const HpglReader& h = *r.reader;
        EXPECT_EQ(h.windowSet, c.windowSet);
        EXPECT_EQ(h.windowInUserUnits, c.windowInUserUnits);
        EXPECT_EQ(h.window[0], c.windowLeft);
        EXPECT_EQ(h.rotation, c.rotation);
        EXPECT_EQ(h.lineTypeSet, c.lineTypeSet);
        EXPECT_EQ(h.lineType, c.lineType);
        EXPECT_EQ(h.lineTypeLength, c.lineTypeLength);
        EXPECT_EQ(h.directionRun, c.run);
        EXPECT_EQ(h.directionRise, c.rise);
    }
}

}  // namespace
}  // namespace penspool
