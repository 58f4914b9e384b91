// What the virtual plotter drew, read from its stroke file (vplotter
// --strokes), and the judge of a drawing stopped and resumed: the marks of
// the parts against the marks of the drawing sent whole.
//
// Marks are compared as the paper shows them: a stroke is the same whichever
// way it was drawn, in the same pen and line type, a character the same in
// the same cell, pen and direction; coordinates agree within a tolerance,
// and by default the marks that leave no ink are left out (pen 0 holds no
// pen; a stroke of no length where the same pen has a stroke ending is a pen
// drop on a line).
// Strokes are never joined or split: a resumed drawing goes on at a
// coordinate pair, so each of its strokes is one of the whole drawing's.
//
// A comparison matches each mark of the parts with one of the whole
// drawing's, once each; what is left over is missing, and a mark of a part
// is drawn twice when it matches one already matched, foreign when it
// matches none.
//
// A test of a drawing stopped and resumed runs the plotter three times with
// --strokes: the file sent whole (its own stroke file), the run that stops
// (a second file), and the resumed run (--strokes-append to the second), then
//
//   StrokeFile parts = read_stroke_file(path);
//   StrokeComparison c = compare_strokes(whole, {marks_of(parts, 1), marks_of(parts, 2)});
//   EXPECT_TRUE(parts_draw_the_whole(c));
//   EXPECT_TRUE(nothing_drawn_twice(c));  // or, where some may be:
//   EXPECT_TRUE(twice_only_among(c, marks_by_bytes(whole, low, high)));
//
// where (low, high] are the bytes of plot data of the whole run that may be
// drawn twice (the stroke file numbers them as they reach the plotter).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace penspool::e2e {

/// One mark of a stroke file, in plotter units.
struct StrokeMark {
    bool label = false;  ///< a character of a label, else a straight stroke
    int pen = 0;
    /// A stroke runs from (x1, y1) to (x2, y2); a character's cell has its
    /// lower left corner at (x1, y1) and is x2 wide and y2 high.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int code = 0;           ///< a character's code
    std::string line;       ///< a stroke's line type: "solid", or LT's "PATTERN,LENGTH"
    double direction = 0;   ///< a character's: its label's direction, degrees
    std::int64_t byte = 0;  ///< the byte of plot data (from 1, over its run) that made it
    int run = 0;            ///< the run of the plotter in the file, from 1
    int connection = 0;     ///< the sender of its run whose byte made it, from 1; 0 none
    int cutsBefore = 0;     ///< power cuts of its run before that byte
};

/// A power cut recorded in a stroke file.
struct PowerCut {
    int run = 0;
    std::int64_t byte = 0;  ///< bytes of plot data received when the power went
    std::int64_t lost = 0;  ///< marks under way, never finished
};

/// A stroke file read back.
struct StrokeFile {
    std::vector<StrokeMark> marks;  ///< in the order they were drawn
    std::vector<PowerCut> cuts;
    int runs = 0;
    bool ended = false;  ///< the last run ended by itself and wrote everything
    std::string error;   ///< "" when every line was read; else where and why not
};

/// Reads the stroke file `text`; a line that cannot be read stops the
/// reading and is named in `error`.
StrokeFile parse_stroke_file(const std::string& text);
/// Reads the stroke file at `path`; an unreadable file is an error.
StrokeFile read_stroke_file(const std::string& path);

/// The marks of `file` made by the bytes of run `run`, and of its sender
/// `connection` when that is above 0.
std::vector<StrokeMark> marks_of(const StrokeFile& file, int run, int connection = 0);
/// The marks of `marks` made by bytes after `after`, up to `upTo`.
std::vector<StrokeMark> marks_by_bytes(const std::vector<StrokeMark>& marks, std::int64_t after,
                                       std::int64_t upTo);

/// How marks are matched.
struct StrokeMatch {
    double tolerance = 0.5;    ///< plotter units each coordinate may differ by
    bool keepInkless = false;  ///< keep the marks of pen 0 and the pen drops on a line
};

/// `marks` as the judge sees them: the inkless ones left out (unless
/// `match.keepInkless`), each stroke from its lower end (the lower x, then
/// the lower y).
std::vector<StrokeMark> normalised(const std::vector<StrokeMark>& marks,
                                   const StrokeMatch& match = {});

/// The parts of a drawing against the drawing sent whole.
struct StrokeComparison {
    std::vector<StrokeMark> missing;  ///< drawn whole, by no part
    std::vector<StrokeMark> twice;    ///< drawn by the parts more often than whole
    std::vector<StrokeMark> foreign;  ///< drawn by a part, never whole
};

/// Matches the marks of `parts`, in order, with those of `whole`.
StrokeComparison compare_strokes(const std::vector<StrokeMark>& whole,
                                 const std::vector<std::vector<StrokeMark>>& parts,
                                 const StrokeMatch& match = {});

/// The parts drew everything the whole drawing has and nothing it has not.
::testing::AssertionResult parts_draw_the_whole(const StrokeComparison& comparison);
/// No mark was drawn more often than whole.
::testing::AssertionResult nothing_drawn_twice(const StrokeComparison& comparison);
/// Each mark drawn twice is one of `allowed`, once each.
::testing::AssertionResult twice_only_among(const StrokeComparison& comparison,
                                            const std::vector<StrokeMark>& allowed,
                                            const StrokeMatch& match = {});

/// A mark for a message: "stroke of pen 1 from (0, 0) to (4000, 0), byte 22
/// of run 1, sender 1".
std::string describe_mark(const StrokeMark& mark);

}  // namespace penspool::e2e
