// The pen of the virtual plotter in --draw-speed mode: it follows the plotted
// bytes as HP-GL and says how long the pen is busy with each of them, so that
// the buffer drains as a drawing plotter's does, stroke by stroke, instead of
// at a byte rate.
//
// Every straight stroke starts and ends at rest: the pen speeds up at the
// given acceleration, runs at its speed (the pen-down speed, or slower where
// VS asks, pen up at full speed) and slows down again; a stroke too short to
// reach its speed is a speed-up and a slow-down only. Each lift and drop and
// each change of pen takes its own time. Arcs and circles are drawn as
// chords, fills as hatch strokes, labels with a stroke-font estimate of two
// strokes a character (the diagonals of the character cell), so the time of
// a drawing is the time of these strokes.
//
// On request (keepMarks) it also keeps what the pen leaves on the paper:
// every pen-down stroke, with its pen, and each character of a label as one
// mark of its cell and code, in plotter units. A window (IW) clips strokes
// to it and keeps only the characters whose cells reach into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "options.h"

namespace penspool::vplotter {

/// A point in plotter units.
struct PenPoint {
    double x = 0;
    double y = 0;
};

/// One vertex of the polygon buffer.
struct PolygonVertex {
    PenPoint at;
    bool drawn = false;  ///< the edge to it is drawn by EP
    bool opens = false;  ///< it opens a subpolygon
};

/// What the pen leaves on the paper.
enum class MarkKind : std::uint8_t { STROKE, LABEL };

/// The line type of LT: solid, or a pattern and its length.
struct LineType {
    bool solid = true;
    double pattern = 0;
    double length = 4;  ///< per cent of the diagonal from P1 to P2
};

/// One mark: a straight pen-down stroke from `a` to `b` in `line`, or a
/// character of a label (`code`) in the cell whose lower left corner is `a`
/// and whose width and height are `b`; drawn with `pen` (0: none held).
struct PenMark {
    MarkKind kind = MarkKind::STROKE;
    int pen = 0;
    PenPoint a;
    PenPoint b;
    std::uint8_t code = 0;
    double seconds = 0;  ///< into the work of the byte that made it, when it is done
    LineType line;
    double direction = 0;  ///< a character's: the label's direction, degrees from the x axis
};

/// Where the reader of plotted bytes stands.
enum class MotionPlace : std::uint8_t {
    IDLE,
    LETTER,
    NUMBERS,
    QUOTE,
    LABEL_TEXT,
    TERMINATOR_CHAR,
    SYMBOL_CHAR,
    ENCODED_DATA,
    ESCAPE,
    ESCAPE_PERCENT,
    ESCAPE_PCL,
    ESCAPE_DIRECTIVE,
    PCL_MODE,
    PJL,
};

/// The pen and what the plotter knows, fed one plotted byte at a time.
struct PenMotion {
    DrawSpeed speed;
    Box defaultP1P2;
    double busySeconds = 0;  ///< the time of what the last byte completed
    double totalSeconds = 0;
    bool keepMarks = false;
    std::vector<PenMark> marks;  ///< kept when asked, in the order drawn; the caller takes them

    MotionPlace place = MotionPlace::IDLE;
    MotionPlace afterEscape = MotionPlace::IDLE;
    bool pjlMayFollow = false;
    char name[2] = {};
    char token[32] = {};  ///< the number being read
    std::size_t tokenLength = 0;
    std::vector<double> numbers;
    std::uint8_t terminator = 0x03;
    bool penWasDown = false;  ///< before a label

    // PE
    bool base32 = false;
    std::uint64_t digits = 0;
    int digitShift = 0;
    char pendingFlag = 0;
    int fraction = 0;
    bool upNext = false;
    bool absoluteNext = false;
    std::vector<double> encodedPair;

    // The plotter.
    PenPoint at;
    bool down = false;
    int pen = 0;
    bool relative = false;
    bool scaled = false;
    double box[4] = {};
    int scaleKind = 0;
    double kx = 1, ky = 1, ox = 0, oy = 0;
    PenPoint p1, p2;
    double velocityOf[256] = {};
    double accelerationOf[256] = {};
    bool sizeRelative = true;
    double relativeW = 0.75, relativeH = 1.5;
    double cellW = 0, cellH = 0;
    PenPoint labelOrigin;
    int fillKind = 1;
    double fillGap = 0;
    double fillTurn = 0;
    double penWidth = 12;
    bool windowed = false;  ///< IW: marks are clipped to the window
    LineType line;
    PenPoint windowLow, windowHigh;
    double labelCos = 1, labelSin = 0;  ///< DI, DR: the direction labels run in
    bool polygonOn = false;
    bool polygonDown = false;
    PenPoint polygonHome;
    std::vector<PolygonVertex> polygon;
};

/// Prepares `motion` as at power-on: pen up and none held, at the origin,
/// with the figures and the plotter's P1 and P2; `keepMarks` keeps what the
/// pen draws in `motion.marks`.
void start_pen_motion(PenMotion& motion, const DrawSpeed& speed, const Box& p1p2,
                      bool keepMarks = false);
/// Reads one plotted byte; returns the seconds the pen needs for what the
/// byte completes (0 for most bytes).
double draw_byte(PenMotion& motion, std::uint8_t byte);
/// Carries out an instruction still open at the end of the plotted bytes,
/// as the first byte of the next file would make the plotter do; returns
/// its seconds.
double finish_drawing(PenMotion& motion);

/// Seconds to run `lengthCm` from rest to rest at `speed` cm/s with
/// `acceleration` cm/s².
double stroke_seconds(double lengthCm, double speed, double acceleration);

}  // namespace penspool::vplotter
