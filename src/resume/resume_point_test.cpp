#include "resume/resume_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

// What the pen draws: its pen-down strokes with their pens.
struct Stroke {
    std::int16_t pen;
    DrawingPoint from, to;
};

void keep_stroke(const PenMove& move, void* context) {
    if (move.penDown && (move.from.x != move.to.x || move.from.y != move.to.y))
        static_cast<std::vector<Stroke>*>(context)->push_back({move.pen, move.from, move.to});
}

// The strokes of `text`; `whole` ends the file, else the bytes are only fed.
std::vector<Stroke> strokes_of(const std::string& text, bool whole = true,
                               const ReaderSetup& setup = {}) {
    std::vector<Stroke> strokes;
    DrawingObserver observer{keep_stroke, nullptr, &strokes};
    auto reader = std::make_unique<HpglReader>();
    start_hpgl_reader(*reader, setup);
    feed_hpgl_reader(*reader, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                     &observer);
    if (whole)
        finish_hpgl_reader(*reader, &observer);
    return strokes;
}

bool near(DrawingPoint a, DrawingPoint b) {
    return std::fabs(a.x - b.x) <= 0.5 && std::fabs(a.y - b.y) <= 0.5;
}

ResumePoint point_of(const std::string& file, std::int64_t drawnTo) {
    return find_resume_point(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                             drawnTo);
}

struct Case {
    const char* what;
    std::string file;
    std::string stopAfter;  // L is just past the first occurrence of this
    std::string goOnAt;     // the file goes on with this
    const char* repeat;
    std::int64_t command;
    const char* prelude;  // nullptr: not checked
};

TEST(ResumePoint, GoesOnWhereNoStrokeIsLost) {
    const std::vector<Case> cases = {
        {"inside a long PD", "IN;SP1;PU0,0;PD100,0,100,100,0,100,0,0;", "PD100,0,100,100,",
         "0,100,0,0;", "PD", 4, "IN;SP1;PU;PA100,100;PD;"},
        {"inside a number", "IN;SP1;PU0,0;PD100,0,100,100,0,100;", "PD100,0,10", "100,100,0,100;",
         "PD", 4, nullptr},
        {"blanks after a pair", "IN;SP1;PU0 0;PD100 0 , 100 100;", "PD100 0 ", "100 100;", "PD", 4,
         nullptr},
        {"a sign ends a pair", "IN;SP1;PU0,0;PD100,0-100,0,50,50;", "PD100,0-1", "-100,0,50,50;",
         "PD", 4, nullptr},
        {"a letter ends the instruction", "IN;SP1;PU0,0;PD100,0PU200,200PD300,300;", "PD100,0P",
         "PU200,200PD300,300;", "", 5, nullptr},
        {"PR moves", "IN;SP1;PA100,100;PR;PD50,0,0,50,-50,0;", "PD50,0,0,", "0,50,-50,0;", "PD", 5,
         "IN;SP1;PU;PA150,100;PR;PD;"},
        {"PU and PD in PR mode", "IN;SP2;PR;PU100,100;PD50,0,0,50;PU10,10;PD-50,0;", "PU10,10;",
         "PD-50,0;", "", 7, "IN;SP2;PU;PA160,160;PR;"},
        {"scaled units", "IN;IP0,0,4000,4000;SC0,100,0,100;SP1;PU10,10;PD90,10,90,90,10,90;",
         "PD90,10,", "90,90,10,90;", "PD", 6,
         "IN;IP0,0,4000,4000;SP1;PU;PA3600,400;SC0,100,0,100;PD;"},
        {"inside a label: from its start", "IN;SP1;PU0,0;LBHELLO\x03PD100,0;", "LBHEL",
         "LBHELLO\x03PD100,0;", "", 4, nullptr},
        {"inside a PE: from its start", "IN;SP1;PE<=\xbf\xbfG\xc2\xbf\xbfG\xc2;PD0,0;", "PE<=\xbf",
         "PE<=", "", 3, nullptr},
        {"inside a polygon: from PM0", "IN;SP1;PA0,0;PM0;PD100,0,100,100;PM2;EP;PD50,50;",
         "PD100,0,", "PM0;PD100,0", "", 4, nullptr},
        {"after PM2, before the FP and EP of its polygon: from PM0",
         "IN;SP1;PA0,0;PM0;PD100,0,100,100;PM2;PU50,50;FP;EP;FT3;PA200,200;PD300,300;", "PU50,50;",
         "PM0;PD100,0", "", 4, nullptr},
        {"past the FP and EP of a polygon",
         "IN;SP1;PA0,0;PM0;PD100,0,100,100;PM2;PU50,50;FP;EP;FT3;PA200,200;PD300,300;",
         "FT3;PA200,200;", "PD300,300;", "", 12, nullptr},
        {"just after SP", "IN;SP1;PU0,0;PD100,0;SP2;PD100,100;", "SP2;", "PD100,100;", "", 6,
         "IN;SP2;PU;PA100,0;PD;"},
        {"velocity, line type, pen width, labels",
         "IN;VS10;VS5,2;LT2,3;PW0.5;SI0.2,0.3;DI0,1;DT#;SP2;PU0,0;PD100,0,100,100;", "PD100,0,",
         "100,100;", "PD", 11, "IN;SP2;PU;PA100,0;VS10;VS5,2;LT2,3;PW0.5;SI0.2,0.3;DI0,1;DT#;PD;"},
        {"device control passed over", "IN;SP1;PU0,0;PD10,0,\x1b.B20,0;", "\x1b.", "\x1b.B20,0;",
         "PD", 4, nullptr},
        {"nothing drawn yet", "IN;SP1;PD10,0;", "", "IN;SP1;PD10,0;", "", 1, "IN;PU;PA0,0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t stop = c.file.find(c.stopAfter);
        ASSERT_NE(stop, std::string::npos);
        const auto drawnTo = static_cast<std::int64_t>(stop + c.stopAfter.size());
        const ResumePoint point = point_of(c.file, drawnTo);
        ASSERT_EQ(point.language, PlotLanguage::HPGL);
        EXPECT_LE(point.readTo, drawnTo);
        // Past L, only separators are passed over.
        for (auto at = drawnTo; at < point.goOnFrom; ++at)
            EXPECT_NE(std::string(" ,\r\n\t").find(c.file[static_cast<std::size_t>(at)]),
                      std::string::npos);
        EXPECT_EQ(c.file.substr(static_cast<std::size_t>(point.goOnFrom), c.goOnAt.size()),
                  c.goOnAt);
        EXPECT_EQ(point.repeat, c.repeat);
        EXPECT_EQ(point.command, c.command);
        const std::string leadIn = resume_lead_in(point);
        if (c.prelude != nullptr) {
            EXPECT_EQ(resume_prelude(point.state), c.prelude);
        }

        // What was drawn before the point and what the resumed run draws
        // are, together, the strokes of the file sent whole.
        std::vector<Stroke> drawn =
            strokes_of(c.file.substr(0, static_cast<std::size_t>(point.readTo)), false);
        const std::vector<Stroke> resumed =
            strokes_of(leadIn + c.file.substr(static_cast<std::size_t>(point.goOnFrom)));
        drawn.insert(drawn.end(), resumed.begin(), resumed.end());
        const std::vector<Stroke> whole = strokes_of(c.file);
        ASSERT_EQ(drawn.size(), whole.size()) << leadIn;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[i].pen, whole[i].pen);
            EXPECT_TRUE(near(drawn[i].from, whole[i].from));
            EXPECT_TRUE(near(drawn[i].to, whole[i].to));
        }
    }
}

TEST(ResumePoint, KeepsTheModalStateForTheRecord) {
    const std::string file =
        "IN;RO90;IP0,0,4000,4000;SC0,100,0,100;IW10,10,90,90;VS5,2;LT2,3;FT3,5,45;SR1,2;DI0,1;"
        "DT#;SP2;PR;PU10,10;PD5,0,0,5;";
    const ResumePoint point = point_of(file, static_cast<std::int64_t>(file.size()) - 4);
    const PlotterState& s = point.state;
    EXPECT_EQ(s.pen, 2);
    EXPECT_TRUE(s.penDown);
    EXPECT_TRUE(s.relative);
    EXPECT_TRUE(near(s.position, {600, 400}));
    EXPECT_EQ(s.rotation, 90);
    EXPECT_TRUE(s.scaling && s.windowSet && s.windowInUserUnits && s.lineTypeSet);
    EXPECT_EQ(s.velocity[2], 5);
    EXPECT_EQ(s.fillType, 3);
    EXPECT_EQ(s.directionRise, 1);
    EXPECT_EQ(s.labelTerminator, '#');
    EXPECT_EQ(resume_prelude(s),
              "IN;RO90;IP0,0,4000,4000;SP2;PU;PA600,400;SC0,100,0,100;IW10,10,90,90;VS5,2;"
              "LT2,3;FT3,5,45;SR1,2;DI0,1;DT#;PR;PD;");
}

TEST(ResumePoint, ScalesAsThePlotOriginDirectiveDid) {
    // Read as the send reads it, the directive's scaling is part of the
    // state, and the prelude gives it back as SC.
    ReaderSetup setup;
    setup.actOnOriginDirective = true;
    const std::string file = "\x1b<PLOT ORIGIN1,100,200,0,0;SP1;PU0,0;PD100,0,100,100;";
    const auto drawnTo = static_cast<std::int64_t>(file.find("100,100"));
    const ResumePoint point = find_resume_point(reinterpret_cast<const std::uint8_t*>(file.data()),
                                                file.size(), drawnTo, setup);
    EXPECT_EQ(resume_lead_in(point, setup), "IN;SP1;PU;PA250,396;SC100,10100,200,7400;PD;PD");
    const std::vector<Stroke> resumed = strokes_of(
        resume_lead_in(point, setup) + file.substr(static_cast<std::size_t>(point.goOnFrom)), true,
        setup);
    const std::vector<Stroke> whole = strokes_of(file, true, setup);
    ASSERT_EQ(resumed.size(), 1u);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_TRUE(near(resumed[0].from, whole[1].from));
    EXPECT_TRUE(near(resumed[0].to, whole[1].to));
}

TEST(ResumePoint, FindsNoPointInAFileThatIsNotHpgl) {
    const std::vector<std::string> files = {"%!PS-Adobe-3.0\n0 0 moveto\n", ";: ECN A 0,0\n", ""};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(point_of(file, static_cast<std::int64_t>(file.size()) / 2).language,
                  PlotLanguage::NOT_HPGL);
    }
    // A file stopped before its first instruction is still known to be HP-GL.
    EXPECT_EQ(point_of("\r\n  IN;", 2).language, PlotLanguage::HPGL);
}

TEST(ResumePoint, ReadsTheFileFromDisk) {
    ScopedTempDir temp("resume-point");
    const std::string file = "IN;SP1;PU0,0;PD100,0,100,100;";
    std::ofstream(temp.file("a.plt"), std::ios::binary) << file;
    ResumePoint point;
    ASSERT_TRUE(find_resume_point_in_file(temp.file("a.plt"), 21, {}, point));
    EXPECT_EQ(point.goOnFrom, 21);
    EXPECT_EQ(point.repeat, "PD");
    EXPECT_FALSE(find_resume_point_in_file(temp.file("missing.plt"), 21, {}, point));
}

}  // namespace
}  // namespace penspool
