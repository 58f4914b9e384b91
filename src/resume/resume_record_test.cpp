#include "resume/resume_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool {
namespace {

ResumeRecord a_record() {
    ResumeRecord r;
    r.path = "/home/ann/plots/a 100%\nsure \xc3\xa9t\xc3\xa9.plt";
    r.device = "rfc2217://plotter-box:4001";
    r.size = 123456;
    r.modifiedSeconds = 1767225600;
    r.modifiedNanoseconds = 987654321;
    r.inode = 18446744073709551615u;
    r.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    r.drawnTo = 1000;
    r.sentTo = 2024;
    r.copy = 2;
    r.frame = 3;
    r.directiveScale = "SC-250,10250,-596,7796;";
    PlotterState& s = r.state;
    s.pen = 3;
    s.penDown = true;
    s.position = {1234.5, -0.1};
    s.relative = true;
    s.p1 = {0, 0};
    s.p2 = {4000, 3000};
    s.scaling = true;
    s.scale[1] = 100;
    s.scale[3] = 75.25;
    s.scaleType = 1;
    s.windowSet = true;
    s.windowInUserUnits = true;
    s.window[2] = 50;
    s.rotation = 90;
    s.penWidth = 14;
    s.velocity[1] = 20;
    s.velocity[3] = 5.5;
    s.lineTypeSet = true;
    s.lineType = -2;
    s.lineTypeLength = 6.5;
    s.fillType = 3;
    s.fillSpacing = 10;
    s.fillAngle = 45;
    s.relativeSize = false;
    s.charWidth = 40;
    s.charHeight = 80;
    s.directionRun = 0;
    s.directionRise = 1;
    s.labelTerminator = '#';
    return r;
}

TEST(ResumeRecord, ReadsBackWhatItWrote) {
    const ResumeRecord r = a_record();
    const std::string text = format_resume_record(r);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ResumeRecord back;
    ASSERT_TRUE(parse_resume_record(text, back)) << text;
    EXPECT_EQ(back.path, r.path);
    EXPECT_EQ(back.device, r.device);
    EXPECT_EQ(back.inode, r.inode);
    EXPECT_EQ(back.modifiedNanoseconds, r.modifiedNanoseconds);
    EXPECT_EQ(back.directiveScale, r.directiveScale);
    // Every field comes back: the text of what was read is the same text.
    EXPECT_EQ(format_resume_record(back), text);
}

// Replaces the line of `key` in `text` by `line` (removed when empty).
std::string with_line(std::string text, const std::string& key, const std::string& line) {
    std::size_t at = text.find("\n" + key + "=");
    std::size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
}

TEST(ResumeRecord, RefusesAnythingMalformed) {
    const std::string good = format_resume_record(a_record());
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"a later version", "penspool-resume 2" + good.substr(good.find('\n'))},
        {"version 0", "penspool-resume 0" + good.substr(good.find('\n'))},
        {"another first line", "penspool-resumed 1" + good.substr(good.find('\n'))},
        {"a key missing", with_line(good, "sha256", "")},
        {"a key twice", good + "pen=1\n"},
        {"an unknown key", good + "colour=red\n"},
        {"a line without =", good + "pen\n"},
        {"the last line cut", good.substr(0, good.size() - 1)},
        {"a carriage return", with_line(good, "size", "size=123456\r")},
        {"a number with a sign", with_line(good, "size", "size=+1")},
        {"a negative size", with_line(good, "size", "size=-1")},
        {"a number too large", with_line(good, "copy", "copy=99999999999")},
        {"copy 0", with_line(good, "copy", "copy=0")},
        {"nanoseconds past a second", with_line(good, "modified", "modified=1,1000000000")},
        {"a digest too short", with_line(good, "sha256", "sha256=ba78")},
        {"a digest in capitals",
         with_line(good, "sha256",
                   "sha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")},
        {"an unknown language", with_line(good, "language", "language=postscript")},
        {"drawn beyond sent", with_line(good, "drawn", "drawn=3000")},
        {"sent beyond the size", with_line(good, "sent", "sent=200000")},
        {"an empty path", with_line(good, "path", "path=")},
        {"a raw control character", with_line(good, "path", "path=/a\tb")},
        {"a broken escape", with_line(good, "path", "path=/a%4")},
        {"an escape of a plain character", with_line(good, "path", "path=/%41")},
        {"a flag of 2", with_line(good, "pen-down", "pen-down=2")},
        {"a pen past the last", with_line(good, "pen", "pen=256")},
        {"a position of one number", with_line(good, "position", "position=1")},
        {"a position of three", with_line(good, "position", "position=1,2,3")},
        {"not a number", with_line(good, "rotation", "rotation=nan")},
        {"a scale of four numbers", with_line(good, "scale", "scale=0,1,0,1")},
        {"a window without units", with_line(good, "window", "window=1,2,3,4")},
        {"a velocity of 0", with_line(good, "velocity", "velocity=1:0")},
        {"a pen's velocity twice", with_line(good, "velocity", "velocity=1:2,1:3")},
        {"a velocity list ending in a comma", with_line(good, "velocity", "velocity=1:2,")},
        {"a line type without length", with_line(good, "line-type", "line-type=2")},
        {"an unknown label size", with_line(good, "label-size", "label-size=big,1,2,3,4")},
        {"a terminator past a byte", with_line(good, "label-terminator", "label-terminator=256")},
        {"a blank line", good + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResumeRecord r;
        r.path = "untouched";
        EXPECT_FALSE(parse_resume_record(c.text, r));
        EXPECT_EQ(r.path, "untouched");
    }
    // The keys may come in any order, and a solid line, no window, no
    // scaling and no velocity read as well.
    std::string other = with_line(good, "path", "") + "path=/p.plt\n";
    other = with_line(other, "line-type", "line-type=solid");
    other = with_line(other, "window", "window=off");
    other = with_line(other, "scale", "scale=off");
    other = with_line(other, "velocity", "velocity=");
    ResumeRecord r;
    ASSERT_TRUE(parse_resume_record(other, r));
    EXPECT_EQ(r.path, "/p.plt");
    EXPECT_FALSE(r.state.lineTypeSet || r.state.windowSet || r.state.scaling);
    EXPECT_EQ(r.state.velocity[1], 0);
}

}  // namespace
}  // namespace penspool
