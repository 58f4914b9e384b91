// A reader of HP-GL and HP-GL/2 that follows a plot file as it streams past,
// one byte at a time, and works out what the plotter will draw: where the pen
// goes, with which pen, up or down, at what speed. It only watches: it never
// changes, holds or splits a byte, so it can sit beside the send path.
//
// How it works. Every byte goes first to the escape reader, which takes out
// what a plotter's I/O processor or a printer's language switch would (ESC .
// device control, ESC % mode switches, PJL lines after ESC %-12345X, PCL
// escapes, the plot-origin directive ESC <PLOT ORIGIN). The rest is HP-GL: a
// two-letter mnemonic, then parameters up to ";" or the next mnemonic, label
// text up to the label terminator, or the encoded data of PE. Each instruction
// that moves the pen is turned into straight moves in plotter units (arcs and
// circles into chords, fills into hatch strokes, labels into a stroke-font
// estimate) that the caller receives one by one, so the whole file never has
// to be held. The first instruction decides whether the file is HP-GL at
// all; PostScript and other languages are reported as not HP-GL, and nothing
// is guessed for them.
//
// Byte offsets count from the first byte fed, so an event names the bytes a
// later rewrite would replace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace penspool {

/// A point in plotter units (0.025 mm).
struct DrawingPoint {
    double x = 0;
    double y = 0;
};

/// Pens 0 to MOST_PEN are told apart; a higher pen number counts as MOST_PEN.
constexpr std::int16_t MOST_PEN = 255;

/// One straight move of the pen. A move whose ends are the same only changes
/// the pen (a lift, a drop, a pen selected).
struct PenMove {
    DrawingPoint from;
    DrawingPoint to;
    bool penDown = false;
    std::int16_t pen = 0;     ///< the pen selected; 0 none
    double velocity = 0;      ///< cm/s set by VS for this pen; 0 the plotter's own
    double acceleration = 0;  ///< g set by AS for this pen; 0 the plotter's own
    std::int64_t offset = 0;  ///< the byte that completed it (a shape's, label's or
                              ///< fill's: the byte that ended its instruction)
};

/// What the file turned out to be.
enum class PlotLanguage : std::uint8_t {
    UNDECIDED,  ///< no instruction yet
    HPGL,       ///< HP-GL or HP-GL/2
    NOT_HPGL,   ///< PostScript, a maker's own language, or anything else
};

enum class DrawingEventKind : std::uint8_t {
    PEN_SELECTED,     ///< an SP instruction outside label text and device control
    PEN_IN_POLYLINE,  ///< a pen chosen by the ":" flag of PE
    PLOT_ORIGIN,      ///< a plot-origin directive, ESC <PLOT ORIGIN ... ;
};

/// Something a later stage may act on. For PEN_SELECTED, [start, end) are
/// the instruction's bytes, from its first letter through its ";" (or up to
/// the next instruction); for PEN_IN_POLYLINE, start is the flag's offset.
struct DrawingEvent {
    DrawingEventKind kind = DrawingEventKind::PEN_SELECTED;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int16_t pen = 0;
    std::int16_t originMode = 0;  ///< PLOT_ORIGIN: the placement mode
};

/// Receives what the reader finds; either routine may be null.
struct DrawingObserver {
    void (*moved)(const PenMove& move, void* context) = nullptr;
    void (*happened)(const DrawingEvent& event, void* context) = nullptr;
    void* context = nullptr;
};

/// What the reader must know of the plotter.
struct ReaderSetup {
    DrawingPoint defaultP1{250, 596};     ///< P1 after IN (the scaling points)
    DrawingPoint defaultP2{10250, 7796};  ///< P2 after IN
    bool actOnOriginDirective = false;    ///< the directive is replaced by a scaling command
};

/// The sums over what was read so far.
struct DrawingSummary {
    PlotLanguage language = PlotLanguage::UNDECIDED;
    bool hasExtent = false;                              ///< something was drawn
    DrawingPoint low;                                    ///< lower-left corner of what the pen drew
    DrawingPoint high;                                   ///< upper-right corner
    std::array<double, MOST_PEN + 1> penDownDistance{};  ///< plotter units, per pen
    std::int64_t penLifts = 0;
    std::int64_t penDrops = 0;
    std::int64_t penSelections = 0;  ///< pen changes (SP or PE ":" to another pen)
    bool plotOrigin = false;         ///< a plot-origin directive was seen
    std::int16_t originMode = 0;
    bool penFromPolyline = false;  ///< a pen was chosen by PE's ":" flag
};

/// Where the escape reader stands.
enum class EscapeState : std::uint8_t {
    NONE,
    ESCAPE,             ///< after ESC
    DEVICE_LETTER,      ///< after ESC .
    DEVICE_PARAMETERS,  ///< ESC . X and its decimal parameters, up to ":"
    MODE_SWITCH,        ///< ESC % and digits, up to the letter
    PCL,                ///< ESC and a parameterised PCL sequence, up to its final letter
    DIRECTIVE_MARKER,   ///< ESC < and the letters of "PLOT ORIGIN"
    DIRECTIVE_TEXT,     ///< the directive's parameters, up to ";"
};

/// Where the HP-GL reader stands.
enum class HpglPlace : std::uint8_t {
    GROUND,        ///< between instructions
    FIRST_LETTER,  ///< one letter of a mnemonic read
    PARAMETERS,    ///< numbers of the instruction
    QUOTED,        ///< a quoted string among the parameters
    LABEL,         ///< label text, up to the terminator
    TERMINATOR,    ///< the character after DT
    SYMBOL,        ///< the character after SM
    ENCODED,       ///< PE data, up to ";"
    PCL_DATA,      ///< PCL mode (after ESC %0A): nothing is HP-GL until ESC %B
    PJL_LINE,      ///< a PJL line, up to its line feed
};

constexpr std::size_t MOST_PARAMETERS = 16;
constexpr std::size_t MOST_POLYGON_POINTS = 2048;
constexpr std::size_t TEXT_AREA = 96;

/// One vertex of the polygon buffer (PM): where to, and whether drawn.
struct PolygonPoint {
    DrawingPoint at;
    bool penDown = false;  ///< the edge to this point is drawn by EP
    bool starts = false;   ///< the first point of a subpolygon
};

/// The reader's whole state, a plain record; start_hpgl_reader prepares it.
struct HpglReader {
    ReaderSetup setup;
    DrawingSummary summary;
    std::int64_t offset = 0;  ///< bytes fed so far

    // Escape sequences.
    EscapeState escape = EscapeState::NONE;
    char deviceLetter = 0;
    std::int16_t markerMatched = 0;
    std::int64_t escapeStart = 0;
    char text[TEXT_AREA] = {};  ///< the directive's parameters, a PJL line
    std::size_t textLength = 0;
    bool afterUniversalExit = false;  ///< PJL lines may follow

    // Instructions.
    HpglPlace place = HpglPlace::GROUND;
    HpglPlace placeBeforePjl = HpglPlace::GROUND;
    char firstLetter = 0;
    std::uint16_t mnemonic = 0;
    std::int64_t instructionStart = 0;
    std::int64_t instructionEnd = 0;
    double parameters[MOST_PARAMETERS] = {};
    std::size_t parameterCount = 0;
    std::size_t pairsDone = 0;  ///< coordinate pairs already acted on
    char number[32] = {};
    std::size_t numberLength = 0;
    std::uint8_t labelTerminator = 0x03;

    // PE.
    std::int64_t encodedValue = 0;
    std::int32_t encodedShift = 0;
    bool encodedDigits = false;
    bool sevenBit = false;
    char encodedFlag = 0;  ///< the flag waiting for its value
    std::int32_t fractionBits = 0;
    bool encodedPenUp = false;
    bool encodedAbsolute = false;
    bool haveEncodedX = false;
    double encodedX = 0;

    // The plotter's state.
    DrawingPoint position;  ///< plotter units
    bool penDown = false;
    std::int16_t pen = 0;
    bool relative = false;
    bool scaling = false;
    double scaleX = 1, scaleY = 1;    ///< plotter units per user unit
    double offsetX = 0, offsetY = 0;  ///< plotter units at user 0,0
    double userBox[4] = {};           ///< SC's parameters, kept for IP
    std::size_t userBoxCount = 0;
    std::int16_t scaleType = 0;
    DrawingPoint p1, p2;
    std::array<double, MOST_PEN + 1> velocity{};
    std::array<double, MOST_PEN + 1> acceleration{};
    double charWidth = 0, charHeight = 0;               ///< plotter units
    bool relativeSize = true;                           ///< SR in force (or the default)
    double relativeWidth = 0.75, relativeHeight = 1.5;  ///< SR's percentages
    DrawingPoint labelStart;
    std::int16_t fillType = 1;
    double fillSpacing = 0;  ///< user units as given by FT; 0 the default
    double fillAngle = 0;
    double penWidth = 12;                        ///< plotter units, for solid fills (0.3 mm)
    bool windowSet = false;                      ///< IW with its corners in force
    bool windowInUserUnits = false;              ///< IW was given while scaling was on
    double window[4] = {};                       ///< IW's corners as given
    double rotation = 0;                         ///< RO's angle in degrees
    bool lineTypeSet = false;                    ///< an LT pattern in force; else solid lines
    std::int16_t lineType = 0;                   ///< LT's pattern number
    double lineTypeLength = 4;                   ///< LT's pattern length, % of the P1-P2 diagonal
    double directionRun = 1, directionRise = 0;  ///< DI: the direction of labels
    bool polygonMode = false;
    bool polygonPenDown = false;  ///< PU and PD while in polygon mode
    PolygonPoint polygon[MOST_POLYGON_POINTS];
    std::size_t polygonCount = 0;
    bool polygonOverflow = false;
    DrawingPoint polygonStart;
};

/// Prepares `reader` for a new file.
void start_hpgl_reader(HpglReader& reader, const ReaderSetup& setup = {});
/// Reads `count` bytes; what they draw and what happens in them go to
/// `observer` (may be null). Any split of a file into calls gives the same.
void feed_hpgl_reader(HpglReader& reader, const std::uint8_t* bytes, std::size_t count,
                      const DrawingObserver* observer);
/// Ends the file: acts on an instruction still open, and decides a file
/// that never gave an instruction as not HP-GL.
void finish_hpgl_reader(HpglReader& reader, const DrawingObserver* observer);

/// The length of a move in plotter units.
double move_length(const PenMove& move);

}  // namespace penspool
