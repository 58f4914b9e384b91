// The judge of a resumed drawing: reading stroke files and comparing the
// marks of the parts with the marks of the drawing sent whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/strokes.h"

namespace penspool::e2e {
namespace {

using Marks = std::vector<StrokeMark>;

Marks marks_in(const std::string& lines) {
    StrokeFile file = parse_stroke_file("vplotter-strokes 1\nconnection 1\n" + lines);
    EXPECT_EQ(file.error, "") << lines;
    return file.marks;
}

// A plotter run with two senders and a power cut in the second.
const char TWO_SENDERS[] =
    "vplotter-strokes 1\n"
    "connection 1\n"
    "stroke 1 0.000 0.000 100.000 0.000 12 solid\n"
    "connection 30\n"
    "stroke 1 100.000 0.000 100.000 100.000 25 solid\n"
    "label 2 0.000 100.000 75.000 108.000 65 40 0\n"
    "power-cut 44 1\n"
    "stroke 0 0.000 0.000 5.000 0.000 52 solid\n"
    "end\n"
    "vplotter-strokes 1\n"
    "connection 1\n"
    "stroke 3 1.000 2.000 3.000 4.000 9 solid\n";

TEST(StrokeFileTest, MarksKnowTheirRunSenderAndPowerCuts) {
    StrokeFile file = parse_stroke_file(TWO_SENDERS);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.runs, 2);
    EXPECT_FALSE(file.ended) << "the second run wrote no end";
    ASSERT_EQ(file.marks.size(), 5u);
    const StrokeMark& late = file.marks[1];
    EXPECT_EQ(late.connection, 1) << "drawn after the second sender came, by a byte of the first";
    EXPECT_EQ(late.byte, 25);
    const StrokeMark& label = file.marks[2];
    EXPECT_TRUE(label.label);
    EXPECT_EQ(label.code, 65);
    EXPECT_EQ(label.connection, 2);
    EXPECT_EQ(label.cutsBefore, 0);
    EXPECT_EQ(file.marks[3].cutsBefore, 1);
    EXPECT_EQ(file.marks[4].run, 2);
    ASSERT_EQ(file.cuts.size(), 1u);
    EXPECT_EQ(file.cuts[0].byte, 44);
    EXPECT_EQ(file.cuts[0].lost, 1);

    EXPECT_EQ(marks_of(file, 1).size(), 4u);
    EXPECT_EQ(marks_of(file, 1, 2).size(), 2u);
    EXPECT_EQ(marks_of(file, 2, 1).size(), 1u);
    Marks window = marks_by_bytes(marks_of(file, 1), 12, 40);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0].byte, 25);
    EXPECT_EQ(window[1].byte, 40);
}

TEST(StrokeFileTest, ALineThatCannotBeReadIsNamed) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"stroke 1 0 0 1 1 5 solid\n", "line 1: no \"vplotter-strokes 1\" line before it"},
        {"vplotter-strokes 2\n", "line 1: not a stroke file of version 1"},
        {"vplotter-strokes 1\nstroke 1 0 0 1 1 5\n",
         "line 2: a stroke line needs PEN X1 Y1 X2 Y2 BYTE LINE: \"stroke 1 0 0 1 1 5\""},
        {"vplotter-strokes 1\nlabel 1 0 0 1 1 65 7\n",
         "line 2: a label line needs PEN X Y WIDTH HEIGHT CODE BYTE DIRECTION: \"label 1 0 0 1 1 "
         "65 "
         "7\""},
        {"vplotter-strokes 1\nlabel 1 0 0 1 1 65 7 0 9\n", "line 2: a label line needs"},
        {"vplotter-strokes 1\npower-cut 5\n", "line 2: a power-cut line needs BYTE LOST"},
        {"vplotter-strokes 1\ncircle 1 0 0\n", "line 2: unknown line"},
        {"vplotter-strokes 1\nstroke 1 0 0 1", "line 2: cut short (no line end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_stroke_file(c.text).error.substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(read_stroke_file("/nonexistent/strokes").error, "cannot read /nonexistent/strokes");
}

const char WHOLE[] =
    "stroke 1 0 0 100 0 10 solid\n"
    "stroke 1 100 0 100 100 20 solid\n"
    "stroke 2 100 100 0 100 30 solid\n"
    "label 2 0 100 75 108 65 40 0\n"
    "stroke 2 500 500 500 500 50 solid\n";  // a dot of its own

TEST(StrokeJudgeTest, ComparesThePartsWithTheWholeDrawing) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        std::size_t missing, twice, foreign;
    };
    const std::string first = "stroke 1 0 0 100 0 10 solid\nstroke 1 100 0 100 100 20 solid\n";
    const std::string rest =
        "stroke 2 100 100 0 100 5 solid\nlabel 2 0 100 75 108 65 9 0\n"
        "stroke 2 500 500 500 500 12 solid\n";
    const std::vector<Case> cases = {
        {"split in two", {first, rest}, 0, 0, 0},
        {"reversed, a little off, a pen drop on a line and no-pen moves are the same drawing",
         {first + "stroke 2 0 100 0 100 21 solid\nstroke 0 7 7 9 9 22 solid\n",
          "stroke 2 0.3 99.8 100.4 100 3 solid\nlabel 2 0.2 100 75 108 65 9 0\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         0,
         0,
         0},
        {"the stroke at the stop drawn by both",
         {first, "stroke 1 100 0 100 100 2 solid\n" + rest},
         0,
         1,
         0},
        {"a stroke left out",
         {first, "label 2 0 100 75 108 65 9 0\nstroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         0},
        {"the dot of its own left out",
         {first, "stroke 2 100 100 0 100 5 solid\nlabel 2 0 100 75 108 65 9 0\n"},
         1,
         0,
         0},
        {"a stroke astray",
         {first,
          "stroke 2 100 100 0 101 5 solid\nlabel 2 0 100 75 108 65 9 0\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         1},
        {"the wrong pen",
         {first,
          "stroke 1 100 100 0 100 5 solid\nlabel 2 0 100 75 108 65 9 0\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         1},
        {"another character",
         {first,
          "stroke 2 100 100 0 100 5 solid\nlabel 2 0 100 75 108 66 9 0\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         1},
        {"another line type",
         {first,
          "stroke 2 100 100 0 100 5 2,4\nlabel 2 0 100 75 108 65 9 0\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         1},
        {"a character turned",
         {first,
          "stroke 2 100 100 0 100 5 solid\nlabel 2 0 100 75 108 65 9 90\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         1},
        {"a larger character",
         {first,
          "stroke 2 100 100 0 100 5 solid\nlabel 2 0 100 80 108 65 9 0\n"
          "stroke 2 500 500 500 500 12 solid\n"},
         1,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Marks> parts;
        for (const std::string& part : c.parts) parts.push_back(marks_in(part));
        StrokeComparison result = compare_strokes(marks_in(WHOLE), parts);
        EXPECT_EQ(result.missing.size(), c.missing);
        EXPECT_EQ(result.twice.size(), c.twice);
        EXPECT_EQ(result.foreign.size(), c.foreign);
        EXPECT_EQ(bool(parts_draw_the_whole(result)), c.missing == 0 && c.foreign == 0);
        EXPECT_EQ(bool(nothing_drawn_twice(result)), c.twice == 0);
    }
}

TEST(StrokeJudgeTest, InklessMarksCountWhenAskedAndAStrokeDrawnTwiceWholeIsNeededTwice) {
    StrokeMatch strict;
    strict.keepInkless = true;
    StrokeComparison result =
        compare_strokes(marks_in("stroke 1 0 0 1 0 4 solid\n"),
                        {marks_in("stroke 1 0 0 1 0 4 solid\nstroke 0 0 0 1 0 5 solid\n")}, strict);
    EXPECT_EQ(result.foreign.size(), 1u);

    result = compare_strokes(marks_in("stroke 1 0 0 1 0 4 solid\nstroke 1 1 0 0 0 8 solid\n"),
                             {marks_in("stroke 1 0 0 1 0 4 solid\n")});
    EXPECT_EQ(result.missing.size(), 1u);
}

TEST(StrokeJudgeTest, FailuresNameTheFirstMarks) {
    StrokeComparison result = compare_strokes(
        marks_in(WHOLE), {marks_in("stroke 1 0 0 100 0 10 solid\n"),
                          marks_in("stroke 1 100 0 0 0 3 solid\nstroke 3 0 0 1 1 4 solid\n")});
    ::testing::AssertionResult whole = parts_draw_the_whole(result);
    EXPECT_FALSE(whole);
    EXPECT_EQ(std::string(whole.message()),
              "4 marks of the whole drawing missing, the first 4:\n"
              "  stroke of pen 1 from (100, 0) to (100, 100), byte 20 of run 1, sender 1\n"
              "  stroke of pen 2 from (0, 100) to (100, 100), byte 30 of run 1, sender 1\n"
              "  character 'A' (65) of pen 2 at (0, 100), 75 by 108, byte 40 of run 1, sender 1\n"
              "  stroke of pen 2 from (500, 500) to (500, 500), byte 50 of run 1, sender 1");
    ::testing::AssertionResult twice = nothing_drawn_twice(result);
    EXPECT_EQ(std::string(twice.message()),
              "1 marks drawn twice, the first 1:\n"
              "  stroke of pen 1 from (0, 0) to (100, 0), byte 3 of run 1, sender 1");

    result = compare_strokes(marks_in("stroke 1 0 0 1 0 4 solid\n"),
                             {marks_in("stroke 3 0 0 1 1 4 solid\n")});
    EXPECT_EQ(std::string(parts_draw_the_whole(result).message()).substr(0, 44),
              "1 marks of the whole drawing missing, the fi");
    result.missing.clear();
    EXPECT_EQ(std::string(parts_draw_the_whole(result).message()),
              "1 marks that the whole drawing has not, the first 1:\n"
              "  stroke of pen 3 from (0, 0) to (1, 1), byte 4 of run 1, sender 1");
}

TEST(StrokeJudgeTest, MarksDrawnTwiceMustBeAmongThoseAllowedOnceEach) {
    Marks whole = marks_in(WHOLE);
    Marks first = marks_in("stroke 1 0 0 100 0 10 solid\nstroke 1 100 0 100 100 20 solid\n");
    Marks again = marks_in(
        "stroke 1 100 0 100 100 2 solid\nstroke 2 100 100 0 100 5 solid\n"
        "label 2 0 100 75 108 65 9 0\nstroke 2 500 500 500 500 12 solid\n");
    StrokeComparison result = compare_strokes(whole, {first, again});
    EXPECT_TRUE(twice_only_among(result, marks_by_bytes(whole, 10, 30)));
    EXPECT_FALSE(twice_only_among(result, marks_by_bytes(whole, 20, 50)));

    Marks thrice = again;
    thrice.push_back(again[0]);
    result = compare_strokes(whole, {first, thrice});
    ::testing::AssertionResult once = twice_only_among(result, marks_by_bytes(whole, 10, 30));
    EXPECT_FALSE(once);
    EXPECT_EQ(std::string(once.message()),
              "1 marks drawn twice that may not be, the first 1:\n"
              "  stroke of pen 1 from (100, 0) to (100, 100), byte 2 of run 1, sender 1");
}

}  // namespace
}  // namespace penspool::e2e
