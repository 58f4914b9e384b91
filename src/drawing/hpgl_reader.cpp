#include "drawing/hpgl_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace penspool {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t ETX = 0x03;
constexpr double PI = 3.14159265358979323846;
constexpr double PLOTTER_UNITS_PER_CM = 400;
constexpr double PLOTTER_UNITS_PER_MM = 40;
constexpr double DEFAULT_CHORD_DEGREES = 5;
constexpr double SMALLEST_CHORD_DEGREES = 0.5;
constexpr double DEFAULT_PEN_WIDTH = 0.3 * PLOTTER_UNITS_PER_MM;
// Coordinates beyond this are clipped before arithmetic, so that a hostile
// number cannot reach infinity.
constexpr double LARGEST_COORDINATE = 1e9;
// A fill never draws more strokes than this in one direction: past it the
// spacing widens. A plotter would take days over such a fill anyway.
constexpr double MOST_FILL_LINES = 20000;
// A character of the stroke font, as an estimate: its strokes add up to
// about two diagonals of its cell, drawn in two strokes, and each character
// takes one and a half cell widths, two cell heights a line.
constexpr double CHARACTER_ADVANCE = 1.5;
constexpr double LINE_ADVANCE = 2;

constexpr const char* MARKER_LETTERS = "PLOT ORIGIN";

constexpr std::uint16_t code(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) << 8 |
                                      static_cast<std::uint8_t>(b));
}

// The instructions of HP-GL and HP-GL/2. The first instruction of a file
// must be one of them for the file to count as HP-GL.
constexpr const char* KNOWN_MNEMONICS =
    "AAACADAFAHAPARASBFBLBPBRBZCACICOCPCRCSCTCVDCDFDIDLDPDRDSDTDVEAECEPERESEWFIFNFPFRFSFT"
    "GCGMGPIMINIPIRIVIWKYLALBLILMLOLTMCMGMTNPNROAOCODOEOFOGOHOIOLOOOPOSOTOWPAPBPCPDPEPGPM"
    "PPPRPSPTPUPWQLRARFRORPRRRTSASBSCSDSGSISLSMSPSRSSSTSVTDTLTRUCULVAVNVSWDWGWU";

bool is_known_mnemonic(std::uint16_t m) {
    for (const char* p = KNOWN_MNEMONICS; p[0] != '\0'; p += 2)
        if (code(p[0], p[1]) == m)
            return true;
    return false;
}

bool is_letter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

char upper(std::uint8_t b) {
    return static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
}

bool is_number_character(std::uint8_t b) {
    return (b >= '0' && b <= '9') || b == '.' || b == '+' || b == '-';
}

double clip(double v) {
    if (!(v == v))
        return 0;
    return std::clamp(v, -LARGEST_COORDINATE, LARGEST_COORDINATE);
}

double parse_decimal(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    double value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min(value * 10 + (*p - '0'), 1e12);
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10) value += (*p - '0') * scale;
    }
    return clip(negative ? -value : value);
}

std::int16_t pen_number(double value) {
    if (!(value > 0))
        return 0;
    return value >= MOST_PEN ? MOST_PEN : static_cast<std::int16_t>(value);
}

// --- Observers ---

void tell(const DrawingObserver* o, const DrawingEvent& event) {
    if (o != nullptr && o->happened != nullptr)
        o->happened(event, o->context);
}

void note_extent(DrawingSummary& s, DrawingPoint p) {
    if (!s.hasExtent) {
        s.low = s.high = p;
        s.hasExtent = true;
        return;
    }
    s.low.x = std::min(s.low.x, p.x);
    s.low.y = std::min(s.low.y, p.y);
    s.high.x = std::max(s.high.x, p.x);
    s.high.y = std::max(s.high.y, p.y);
}

// Every move of the pen, and every change of its state, passes here.
void emit(HpglReader& r, DrawingPoint to, bool down, const DrawingObserver* o) {
    PenMove move;
    move.from = r.position;
    move.to = to;
    move.penDown = down;
    move.pen = r.pen;
    move.velocity = r.velocity[static_cast<std::size_t>(r.pen)];
    move.acceleration = r.acceleration[static_cast<std::size_t>(r.pen)];
    move.offset = r.offset;
    DrawingSummary& s = r.summary;
    if (down && !r.penDown)
        s.penDrops++;
    if (!down && r.penDown)
        s.penLifts++;
    if (down && (move.from.x != to.x || move.from.y != to.y || !r.penDown)) {
        note_extent(s, move.from);
        note_extent(s, to);
        s.penDownDistance[static_cast<std::size_t>(r.pen)] += move_length(move);
    }
    r.position = to;
    r.penDown = down;
    if (o != nullptr && o->moved != nullptr)
        o->moved(move, o->context);
}

void set_pen_state(HpglReader& r, bool down, const DrawingObserver* o) {
    if (r.penDown != down)
        emit(r, r.position, down, o);
}

// --- Scaling ---

DrawingPoint to_plotter(const HpglReader& r, double x, double y) {
    if (!r.scaling)
        return {clip(x), clip(y)};
    return {clip(r.offsetX + x * r.scaleX), clip(r.offsetY + y * r.scaleY)};
}

DrawingPoint to_user(const HpglReader& r, DrawingPoint p) {
    if (!r.scaling)
        return p;
    return {(p.x - r.offsetX) / r.scaleX, (p.y - r.offsetY) / r.scaleY};
}

DrawingPoint relative_to_plotter(const HpglReader& r, double dx, double dy) {
    if (!r.scaling)
        return {clip(r.position.x + dx), clip(r.position.y + dy)};
    return {clip(r.position.x + dx * r.scaleX), clip(r.position.y + dy * r.scaleY)};
}

void update_scaling(HpglReader& r) {
    if (!r.scaling)
        return;
    const double* b = r.userBox;
    double spanX = r.p2.x - r.p1.x;
    double spanY = r.p2.y - r.p1.y;
    if (r.scaleType == 2) {
        r.scaleX = b[1];
        r.scaleY = b[3];
    } else {
        r.scaleX = spanX / (b[1] - b[0]);
        r.scaleY = spanY / (b[3] - b[2]);
    }
    if (!std::isfinite(r.scaleX) || !std::isfinite(r.scaleY) || r.scaleX == 0 || r.scaleY == 0) {
        r.scaling = false;
        return;
    }
    r.offsetX = r.p1.x - b[0] * r.scaleX;
    r.offsetY = r.p1.y - b[2] * r.scaleY;
    if (r.scaleType == 1) {
        // Isotropic: one scale, the picture centred in the other direction.
        double s = std::min(std::fabs(r.scaleX), std::fabs(r.scaleY));
        double sx = std::copysign(s, r.scaleX);
        double sy = std::copysign(s, r.scaleY);
        double slackX = std::fabs(spanX) - s * std::fabs(b[1] - b[0]);
        double slackY = std::fabs(spanY) - s * std::fabs(b[3] - b[2]);
        r.offsetX = r.p1.x + std::copysign(slackX / 2, spanX) - b[0] * sx;
        r.offsetY = r.p1.y + std::copysign(slackY / 2, spanY) - b[2] * sy;
        r.scaleX = sx;
        r.scaleY = sy;
    }
}

void update_character_size(HpglReader& r) {
    if (r.relativeSize) {
        r.charWidth = std::fabs(r.p2.x - r.p1.x) * r.relativeWidth / 100;
        r.charHeight = std::fabs(r.p2.y - r.p1.y) * r.relativeHeight / 100;
    }
}

void reset_defaults(HpglReader& r) {
    r.relative = false;
    r.scaling = false;
    r.labelTerminator = ETX;
    r.relativeSize = true;
    r.relativeWidth = 0.75;
    r.relativeHeight = 1.5;
    update_character_size(r);
    r.fillType = 1;
    r.fillSpacing = 0;
    r.fillAngle = 0;
    r.polygonMode = false;
    r.polygonCount = 0;
    r.windowSet = false;
    r.windowInUserUnits = false;
    std::fill(r.window, r.window + 4, 0.0);
    r.lineTypeSet = false;
    r.lineType = 0;
    r.lineTypeLength = 4;
    r.directionRun = 1;
    r.directionRise = 0;
}

void initialize(HpglReader& r, const DrawingObserver* o) {
    set_pen_state(r, false, o);
    r.p1 = r.setup.defaultP1;
    r.p2 = r.setup.defaultP2;
    r.velocity.fill(0);
    r.acceleration.fill(0);
    r.penWidth = DEFAULT_PEN_WIDTH;
    r.rotation = 0;
    reset_defaults(r);
}

// --- Shapes ---

using Points = std::vector<DrawingPoint>;

double chord_degrees(const HpglReader& r, std::size_t index) {
    if (r.parameterCount <= index)
        return DEFAULT_CHORD_DEGREES;
    double chord = std::fabs(r.parameters[index]);
    return std::clamp(chord, SMALLEST_CHORD_DEGREES, 180.0);
}

// Points of an arc around `centre` (user units) from `start` through
// `sweep` degrees, the start itself left out, in plotter units.
void arc_points(const HpglReader& r, DrawingPoint centre, DrawingPoint start, double sweep,
                double chord, Points& out) {
    double radius = std::hypot(start.x - centre.x, start.y - centre.y);
    double first = std::atan2(start.y - centre.y, start.x - centre.x);
    sweep = std::clamp(sweep, -360.0, 360.0);
    int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / chord - 1e-9)));
    for (int i = 1; i <= steps; ++i) {
        double a = first + sweep * PI / 180 * i / steps;
        out.push_back(
            to_plotter(r, centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)));
    }
}

void stroke_to(HpglReader& r, const Points& points, const DrawingObserver* o) {
    for (DrawingPoint p : points) emit(r, p, r.penDown, o);
}

// A shape drawn and left: pen up to its start, down along it, then up and
// back to where the pen was, in the state it was in.
void draw_outline(HpglReader& r, const Points& points, const DrawingObserver* o) {
    if (points.empty())
        return;
    DrawingPoint home = r.position;
    bool wasDown = r.penDown;
    set_pen_state(r, false, o);
    emit(r, points[0], false, o);
    set_pen_state(r, true, o);
    for (std::size_t i = 1; i < points.size(); ++i) emit(r, points[i], true, o);
    set_pen_state(r, false, o);
    emit(r, home, false, o);
    set_pen_state(r, wasDown, o);
}

struct Edge {
    DrawingPoint a, b;
};

double fill_spacing(const HpglReader& r) {
    if (r.fillType == 1 || r.fillType == 2 || r.fillType > 4)
        return std::max(r.penWidth, 1.0);
    if (r.fillSpacing > 0)
        return std::max(r.fillSpacing * (r.scaling ? std::fabs(r.scaleX) : 1), 1.0);
    return std::max(std::hypot(r.p2.x - r.p1.x, r.p2.y - r.p1.y) / 100, 1.0);
}

// Hatch lines at `degrees` across the shape bounded by `edges` (even-odd),
// drawn one by one; bidirectional hatching turns at the end of each line.
void hatch(HpglReader& r, const std::vector<Edge>& edges, double degrees, double spacing,
           bool bidirectional, const DrawingObserver* o) {
    if (edges.empty())
        return;
    double c = std::cos(degrees * PI / 180);
    double s = std::sin(degrees * PI / 180);
    auto along = [&](DrawingPoint p) {
        return DrawingPoint{p.x * c + p.y * s, -p.x * s + p.y * c};
    };
    auto back = [&](double u, double v) { return DrawingPoint{u * c - v * s, u * s + v * c}; };
    std::vector<Edge> turned;
    double low = 1e300, high = -1e300;
    for (const Edge& e : edges) {
        Edge t{along(e.a), along(e.b)};
        low = std::min({low, t.a.y, t.b.y});
        high = std::max({high, t.a.y, t.b.y});
        turned.push_back(t);
    }
    spacing = std::max(spacing, (high - low) / MOST_FILL_LINES);
    std::vector<double> crossings;
    bool forward = true;
    for (double v = std::ceil(low / spacing) * spacing; v <= high; v += spacing) {
        crossings.clear();
        for (const Edge& e : turned) {
            if ((e.a.y <= v) != (e.b.y <= v))
                crossings.push_back(e.a.x + (v - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        if (!forward)
            std::reverse(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            emit(r, back(crossings[i], v), false, o);
            emit(r, back(crossings[i + 1], v), true, o);
            set_pen_state(r, false, o);
        }
        if (bidirectional)
            forward = !forward;
    }
}

void fill_area(HpglReader& r, const std::vector<Edge>& edges, const DrawingObserver* o) {
    DrawingPoint home = r.position;
    bool wasDown = r.penDown;
    set_pen_state(r, false, o);
    double spacing = fill_spacing(r);
    bool bidirectional = r.fillType != 2;
    double angle = r.fillType == 3 || r.fillType == 4 ? r.fillAngle : 0;
    hatch(r, edges, angle, spacing, bidirectional, o);
    if (r.fillType == 4)
        hatch(r, edges, angle + 90, spacing, bidirectional, o);
    emit(r, home, false, o);
    set_pen_state(r, wasDown, o);
}

std::vector<Edge> closed_edges(const Points& points) {
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < points.size(); ++i)
        edges.push_back({points[i], points[(i + 1) % points.size()]});
    return edges;
}

Points rectangle(const HpglReader& r, DrawingPoint corner) {
    DrawingPoint here = r.position;
    return {here, {corner.x, here.y}, corner, {here.x, corner.y}, here};
}

Points wedge(const HpglReader& r) {
    DrawingPoint centre = to_user(r, r.position);
    double radius = r.parameters[0];
    double start = r.parameters[1] * PI / 180;
    DrawingPoint first{centre.x + radius * std::cos(start), centre.y + radius * std::sin(start)};
    Points points{r.position, to_plotter(r, first.x, first.y)};
    arc_points(r, centre, first, r.parameters[2], chord_degrees(r, 3), points);
    points.push_back(r.position);
    return points;
}

Points circle(const HpglReader& r) {
    DrawingPoint centre = to_user(r, r.position);
    double radius = r.parameters[0];
    DrawingPoint first{centre.x + radius, centre.y};
    Points points{to_plotter(r, first.x, first.y)};
    arc_points(r, centre, first, 360, chord_degrees(r, 1), points);
    return points;
}

// --- Polygon buffer ---

void add_polygon_point(HpglReader& r, DrawingPoint at, bool down, bool starts) {
    if (r.polygonCount == MOST_POLYGON_POINTS) {
        r.polygonOverflow = true;
        return;
    }
    r.polygon[r.polygonCount++] = {at, down, starts};
}

void close_subpolygon(HpglReader& r) {
    for (std::size_t i = r.polygonCount; i-- > 0;) {
        if (r.polygon[i].starts) {
            DrawingPoint first = r.polygon[i].at;
            DrawingPoint last = r.polygon[r.polygonCount - 1].at;
            if (i + 1 < r.polygonCount && (first.x != last.x || first.y != last.y))
                add_polygon_point(r, first, true, false);
            return;
        }
    }
}

std::vector<Edge> polygon_edges(const HpglReader& r, bool drawnOnly) {
    std::vector<Edge> edges;
    for (std::size_t i = 1; i < r.polygonCount; ++i) {
        const PolygonPoint& p = r.polygon[i];
        if (!p.starts && (!drawnOnly || p.penDown))
            edges.push_back({r.polygon[i - 1].at, p.at});
    }
    return edges;
}

void edge_polygon(HpglReader& r, const DrawingObserver* o) {
    DrawingPoint home = r.position;
    bool wasDown = r.penDown;
    set_pen_state(r, false, o);
    for (std::size_t i = 0; i < r.polygonCount; ++i) {
        const PolygonPoint& p = r.polygon[i];
        bool down = !p.starts && p.penDown;
        if (!down)
            set_pen_state(r, false, o);
        emit(r, p.at, down, o);
    }
    set_pen_state(r, false, o);
    emit(r, home, false, o);
    set_pen_state(r, wasDown, o);
}

void polygon_mode(HpglReader& r) {
    double mode = r.parameterCount > 0 ? r.parameters[0] : 0;
    if (mode == 0) {
        r.polygonMode = true;
        r.polygonCount = 0;
        r.polygonOverflow = false;
        r.polygonStart = r.position;
        r.polygonPenDown = r.penDown;
        add_polygon_point(r, r.position, false, true);
        return;
    }
    if (!r.polygonMode)
        return;
    close_subpolygon(r);
    if (mode == 2) {
        r.polygonMode = false;
        r.position = r.polygonStart;
    } else {
        add_polygon_point(r, r.position, false, true);
    }
}

// --- Labels ---

// Where `spaces` character cells along the label direction DI set and
// `lines` lines across it (more lines go up the cell) lead from `from`.
DrawingPoint label_step(const HpglReader& r, DrawingPoint from, double spaces, double lines) {
    const double length = std::hypot(r.directionRun, r.directionRise);
    const double c = length > 0 ? r.directionRun / length : 1;
    const double s = length > 0 ? r.directionRise / length : 0;
    const double along = spaces * CHARACTER_ADVANCE * r.charWidth;
    const double across = lines * LINE_ADVANCE * r.charHeight;
    return {from.x + along * c - across * s, from.y + along * s + across * c};
}

// Back along the label direction to the line's start, where the label began.
DrawingPoint line_start(const HpglReader& r) {
    const double length = std::hypot(r.directionRun, r.directionRise);
    const double c = length > 0 ? r.directionRun / length : 1;
    const double s = length > 0 ? r.directionRise / length : 0;
    const double across =
        (r.position.x - r.labelStart.x) * -s + (r.position.y - r.labelStart.y) * c;
    return {r.labelStart.x - across * s, r.labelStart.y + across * c};
}

void draw_character(HpglReader& r, const DrawingObserver* o) {
    DrawingPoint at = r.position;
    double w = r.charWidth, h = r.charHeight;
    emit(r, at, false, o);
    set_pen_state(r, true, o);
    emit(r, {at.x + w, at.y + h}, true, o);
    set_pen_state(r, false, o);
    emit(r, {at.x, at.y + h}, false, o);
    set_pen_state(r, true, o);
    emit(r, {at.x + w, at.y}, true, o);
    set_pen_state(r, false, o);
    emit(r, label_step(r, at, 1, 0), false, o);
}

void label_byte(HpglReader& r, std::uint8_t b, const DrawingObserver* o) {
    if (b == '\r') {
        emit(r, line_start(r), false, o);
    } else if (b == '\n') {
        emit(r, label_step(r, r.position, 0, -1), false, o);
    } else if (b == '\b') {
        emit(r, label_step(r, r.position, -1, 0), false, o);
    } else if (b == ' ') {
        emit(r, label_step(r, r.position, 1, 0), false, o);
    } else if (b > ' ' && b != 0x7F) {
        draw_character(r, o);
    }
}

void character_plot(HpglReader& r, const DrawingObserver* o) {
    double spaces = r.parameterCount > 0 ? r.parameters[0] : 0;
    double lines = r.parameterCount > 1 ? r.parameters[1] : 0;
    bool wasDown = r.penDown;
    set_pen_state(r, false, o);
    const DrawingPoint to = label_step(r, r.position, spaces, lines);
    emit(r, {clip(to.x), clip(to.y)}, false, o);
    set_pen_state(r, wasDown, o);
}

// --- Instructions ---

void move_to(HpglReader& r, double x, double y, const DrawingObserver* o) {
    DrawingPoint to = r.relative ? relative_to_plotter(r, x, y) : to_plotter(r, x, y);
    if (r.polygonMode) {
        bool down = r.polygonPenDown;
        bool starts = !down && r.polygonCount > 0 && r.polygon[r.polygonCount - 1].starts;
        if (starts)
            r.polygon[r.polygonCount - 1].at = to;
        else
            add_polygon_point(r, to, down, false);
        r.position = to;
        return;
    }
    emit(r, to, r.penDown, o);
}

bool takes_coordinates(std::uint16_t m) {
    return m == code('P', 'A') || m == code('P', 'R') || m == code('P', 'U') || m == code('P', 'D');
}

void select_pen(HpglReader& r, std::int16_t pen, const DrawingObserver* o) {
    if (pen == r.pen)
        return;
    if (pen != 0)
        r.summary.penSelections++;
    r.pen = pen;
    emit(r, r.position, r.penDown, o);
}

// Instructions whose parameters are gathered: acted on at their end.
void finish_instruction(HpglReader& r, const DrawingObserver* o) {
    const std::uint16_t m = r.mnemonic;
    const double* p = r.parameters;
    const std::size_t n = r.parameterCount;
    if (m == code('I', 'N')) {
        initialize(r, o);
    } else if (m == code('D', 'F')) {
        reset_defaults(r);
    } else if (m == code('S', 'P')) {
        std::int16_t pen = n > 0 ? pen_number(p[0]) : 0;
        tell(o, {DrawingEventKind::PEN_SELECTED, r.instructionStart, r.instructionEnd, pen, 0});
        select_pen(r, pen, o);
    } else if (m == code('I', 'P')) {
        if (n == 0) {
            r.p1 = r.setup.defaultP1;
            r.p2 = r.setup.defaultP2;
        } else if (n >= 2) {
            DrawingPoint span{r.p2.x - r.p1.x, r.p2.y - r.p1.y};
            r.p1 = {clip(p[0]), clip(p[1])};
            r.p2 = n >= 4 ? DrawingPoint{clip(p[2]), clip(p[3])}
                          : DrawingPoint{r.p1.x + span.x, r.p1.y + span.y};
        }
        update_scaling(r);
        update_character_size(r);
    } else if (m == code('S', 'C')) {
        if (n < 4) {
            r.scaling = false;
        } else {
            std::copy(p, p + 4, r.userBox);
            // Types 0 to 2 are known; any other is read as the plain one.
            r.scaleType = n > 4 ? static_cast<std::int16_t>(std::clamp(p[4], -1.0, 3.0)) : 0;
            r.scaling = true;
            update_scaling(r);
        }
    } else if (m == code('V', 'S') || m == code('A', 'S')) {
        auto& table = m == code('V', 'S') ? r.velocity : r.acceleration;
        double value = n > 0 && p[0] > 0 ? p[0] : 0;
        if (n > 1)
            table[static_cast<std::size_t>(pen_number(p[1]))] = value;
        else
            table.fill(value);
    } else if (m == code('A', 'A') || m == code('A', 'R')) {
        if (n < 3)
            return;
        DrawingPoint user = to_user(r, r.position);
        DrawingPoint centre = m == code('A', 'A') ? DrawingPoint{p[0], p[1]}
                                                  : DrawingPoint{user.x + p[0], user.y + p[1]};
        Points points;
        arc_points(r, centre, user, p[2], chord_degrees(r, 3), points);
        stroke_to(r, points, o);
    } else if (m == code('C', 'I')) {
        if (n < 1)
            return;
        if (r.polygonMode) {
            Points points = circle(r);
            add_polygon_point(r, points[0], false, true);
            for (std::size_t i = 1; i < points.size(); ++i)
                add_polygon_point(r, points[i], true, false);
            add_polygon_point(r, r.position, false, true);
            return;
        }
        draw_outline(r, circle(r), o);
    } else if (m == code('E', 'A') || m == code('E', 'R') || m == code('R', 'A') ||
               m == code('R', 'R')) {
        if (n < 2)
            return;
        bool relative = m == code('E', 'R') || m == code('R', 'R');
        DrawingPoint corner =
            relative ? relative_to_plotter(r, p[0], p[1]) : to_plotter(r, p[0], p[1]);
        Points points = rectangle(r, corner);
        if (m == code('E', 'A') || m == code('E', 'R'))
            draw_outline(r, points, o);
        else
            fill_area(r, closed_edges(points), o);
    } else if (m == code('E', 'W') || m == code('W', 'G')) {
        if (n < 3)
            return;
        Points points = wedge(r);
        if (m == code('E', 'W'))
            draw_outline(r, points, o);
        else
            fill_area(r, closed_edges(points), o);
    } else if (m == code('P', 'M')) {
        polygon_mode(r);
    } else if (m == code('F', 'P')) {
        if (!r.polygonMode)
            fill_area(r, polygon_edges(r, false), o);
    } else if (m == code('E', 'P')) {
        if (!r.polygonMode)
            edge_polygon(r, o);
    } else if (m == code('F', 'T')) {
        r.fillType = n > 0 ? static_cast<std::int16_t>(std::clamp(p[0], 0.0, 99.0)) : 1;
        if (r.fillType == 0)
            r.fillType = 1;
        r.fillSpacing = n > 1 ? std::fabs(p[1]) : 0;
        r.fillAngle = n > 2 ? p[2] : 0;
    } else if (m == code('I', 'W')) {
        r.windowSet = n >= 4;
        r.windowInUserUnits = r.windowSet && r.scaling;
        for (std::size_t i = 0; i < 4; ++i) r.window[i] = r.windowSet ? clip(p[i]) : 0;
    } else if (m == code('R', 'O')) {
        r.rotation = n > 0 ? clip(p[0]) : 0;
    } else if (m == code('L', 'T')) {
        r.lineTypeSet = n > 0;
        r.lineType = n > 0 ? static_cast<std::int16_t>(std::clamp(p[0], -99.0, 99.0)) : 0;
        r.lineTypeLength = n > 1 ? std::fabs(clip(p[1])) : 4;
    } else if (m == code('D', 'I')) {
        bool given = n >= 2 && (p[0] != 0 || p[1] != 0);
        r.directionRun = given ? clip(p[0]) : 1;
        r.directionRise = given ? clip(p[1]) : 0;
    } else if (m == code('P', 'T')) {
        r.penWidth = (n > 0 && p[0] > 0 ? p[0] : 0.3) * PLOTTER_UNITS_PER_MM;
    } else if (m == code('P', 'W')) {
        r.penWidth = (n > 0 && p[0] > 0 ? p[0] : 0.35) * PLOTTER_UNITS_PER_MM;
    } else if (m == code('S', 'I')) {
        if (n >= 2) {
            r.relativeSize = false;
            r.charWidth = std::fabs(clip(p[0])) * PLOTTER_UNITS_PER_CM;
            r.charHeight = std::fabs(clip(p[1])) * PLOTTER_UNITS_PER_CM;
        } else {
            r.relativeSize = true;
            r.relativeWidth = 0.75;
            r.relativeHeight = 1.5;
            update_character_size(r);
        }
    } else if (m == code('S', 'R')) {
        r.relativeSize = true;
        r.relativeWidth = n >= 2 ? std::fabs(clip(p[0])) : 0.75;
        r.relativeHeight = n >= 2 ? std::fabs(clip(p[1])) : 1.5;
        update_character_size(r);
    } else if (m == code('C', 'P')) {
        character_plot(r, o);
    }
}

// --- Numbers and instructions ---

void end_number(HpglReader& r, const DrawingObserver* o) {
    if (r.numberLength == 0)
        return;
    r.number[r.numberLength] = '\0';
    double value = parse_decimal(r.number);
    r.numberLength = 0;
    if (takes_coordinates(r.mnemonic)) {
        if (r.parameterCount == 0) {
            r.parameters[0] = value;
            r.parameterCount = 1;
        } else {
            r.parameterCount = 0;
            r.pairsDone++;
            move_to(r, r.parameters[0], value, o);
        }
        return;
    }
    if (r.parameterCount < MOST_PARAMETERS)
        r.parameters[r.parameterCount++] = value;
}

// `end` is the offset just past the instruction's last byte.
void end_instruction(HpglReader& r, std::int64_t end, const DrawingObserver* o) {
    r.instructionEnd = end;
    end_number(r, o);
    if (!takes_coordinates(r.mnemonic))
        finish_instruction(r, o);
    r.mnemonic = 0;
    r.place = HpglPlace::GROUND;
}

void decide(HpglReader& r, PlotLanguage language) {
    if (r.summary.language == PlotLanguage::UNDECIDED)
        r.summary.language = language;
}

void begin_instruction(HpglReader& r, std::uint8_t second, const DrawingObserver* o) {
    r.mnemonic = code(r.firstLetter, upper(second));
    decide(r, is_known_mnemonic(r.mnemonic) ? PlotLanguage::HPGL : PlotLanguage::NOT_HPGL);
    r.afterUniversalExit = false;
    r.parameterCount = 0;
    r.pairsDone = 0;
    r.numberLength = 0;
    const std::uint16_t m = r.mnemonic;
    if (m == code('P', 'U') || m == code('P', 'D')) {
        bool down = m == code('P', 'D');
        if (r.polygonMode)
            r.polygonPenDown = down;
        else
            set_pen_state(r, down, o);
    } else if (m == code('P', 'A')) {
        r.relative = false;
    } else if (m == code('P', 'R')) {
        r.relative = true;
    }
    if (m == code('L', 'B') || m == code('B', 'L') || m == code('W', 'D')) {
        r.place = HpglPlace::LABEL;
        r.labelStart = r.position;
        r.parameters[0] = r.penDown ? 1 : 0;  // the pen's state to return to
    } else if (m == code('D', 'T')) {
        r.place = HpglPlace::TERMINATOR;
    } else if (m == code('S', 'M')) {
        r.place = HpglPlace::SYMBOL;
    } else if (m == code('P', 'E')) {
        r.place = HpglPlace::ENCODED;
        r.encodedValue = 0;
        r.encodedShift = 0;
        r.encodedDigits = false;
        r.sevenBit = false;
        r.encodedFlag = 0;
        r.fractionBits = 0;
        r.encodedPenUp = false;
        r.encodedAbsolute = false;
        r.haveEncodedX = false;
    } else {
        r.place = HpglPlace::PARAMETERS;
    }
}

void start_at(HpglReader& r, std::uint8_t b) {
    if (is_letter(b)) {
        r.firstLetter = upper(b);
        r.instructionStart = r.offset;
        r.place = HpglPlace::FIRST_LETTER;
        return;
    }
    if (r.afterUniversalExit && b == '@') {
        r.placeBeforePjl = HpglPlace::GROUND;
        r.textLength = 0;
        r.place = HpglPlace::PJL_LINE;
        return;
    }
    // Blanks, line ends, control characters and stray terminators sit between
    // instructions of any HP-GL file; anything else before the first
    // instruction says the file is in another language.
    if (b > ' ' && b != ';' && b != 0x7F)
        decide(r, PlotLanguage::NOT_HPGL);
    r.place = HpglPlace::GROUND;
}

// --- PE ---

void encoded_pair(HpglReader& r, double x, double y, const DrawingObserver* o) {
    double scale = std::ldexp(1.0, -r.fractionBits);
    x = clip(x * scale);
    y = clip(y * scale);
    bool down = !r.encodedPenUp;
    bool wasRelative = r.relative;
    r.relative = !r.encodedAbsolute;
    if (r.polygonMode)
        r.polygonPenDown = down;
    else
        set_pen_state(r, down, o);
    move_to(r, x, y, o);
    r.relative = wasRelative;
    r.encodedPenUp = false;
    r.encodedAbsolute = false;
}

void encoded_value(HpglReader& r, std::int64_t raw, const DrawingObserver* o) {
    std::int64_t magnitude = raw >> 1;
    double value =
        (raw & 1) != 0 ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
    char flag = r.encodedFlag;
    r.encodedFlag = 0;
    if (flag == ':') {
        std::int16_t pen = pen_number(value);
        r.summary.penFromPolyline = true;
        tell(o, {DrawingEventKind::PEN_IN_POLYLINE, r.offset, r.offset + 1, pen, 0});
        if (!r.polygonMode)
            select_pen(r, pen, o);
        return;
    }
    if (flag == '>') {
        r.fractionBits = static_cast<std::int32_t>(std::clamp(value, -26.0, 26.0));
        return;
    }
    if (!r.haveEncodedX) {
        r.encodedX = value;
        r.haveEncodedX = true;
        return;
    }
    r.haveEncodedX = false;
    encoded_pair(r, r.encodedX, value, o);
}

void encoded_byte(HpglReader& r, std::uint8_t b, const DrawingObserver* o) {
    if (b == ';') {
        r.place = HpglPlace::GROUND;
        r.mnemonic = 0;
        return;
    }
    // Flags are read without their eighth bit.
    char flag = static_cast<char>(b & 0x7F);
    if (flag == ':' || flag == '<' || flag == '>' || flag == '=' || flag == '7') {
        if (flag == '<')
            r.encodedPenUp = true;
        else if (flag == '=')
            r.encodedAbsolute = true;
        else if (flag == '7')
            r.sevenBit = true;
        else
            r.encodedFlag = flag;
        return;
    }
    int digit = -1;
    bool last = false;
    if (r.sevenBit) {
        std::uint8_t c = b & 0x7F;
        if (c >= 63 && c <= 94) {
            digit = c - 63;
        } else if (c >= 95 && c <= 126) {
            digit = c - 95;
            last = true;
        }
    } else if (b >= 63 && b <= 126) {
        digit = b - 63;
    } else if (b >= 191 && b <= 254) {
        digit = b - 191;
        last = true;
    }
    if (digit < 0)
        return;  // blanks, control characters and the like are passed over
    if (r.encodedShift < 60)
        r.encodedValue |= static_cast<std::int64_t>(digit) << r.encodedShift;
    r.encodedShift += r.sevenBit ? 5 : 6;
    r.encodedDigits = true;
    if (last) {
        std::int64_t raw = r.encodedValue;
        r.encodedValue = 0;
        r.encodedShift = 0;
        r.encodedDigits = false;
        encoded_value(r, raw, o);
    }
}

// --- HP-GL bytes ---

void end_label(HpglReader& r, const DrawingObserver* o) {
    set_pen_state(r, r.parameters[0] != 0, o);
    r.place = HpglPlace::GROUND;
    r.mnemonic = 0;
}

void hpgl_byte(HpglReader& r, std::uint8_t b, const DrawingObserver* o) {
    switch (r.place) {
        case HpglPlace::GROUND:
            start_at(r, b);
            return;
        case HpglPlace::FIRST_LETTER:
            if (is_letter(b)) {
                begin_instruction(r, b, o);
            } else {
                if (r.summary.language == PlotLanguage::UNDECIDED)
                    decide(r, PlotLanguage::NOT_HPGL);
                start_at(r, b);
            }
            return;
        case HpglPlace::PARAMETERS:
            if (b == ';') {
                end_instruction(r, r.offset + 1, o);
            } else if (is_letter(b)) {
                end_instruction(r, r.offset, o);
                start_at(r, b);
            } else if (b == '"') {
                end_number(r, o);
                r.place = HpglPlace::QUOTED;
            } else if (is_number_character(b)) {
                if ((b == '+' || b == '-') && r.numberLength > 0)
                    end_number(r, o);
                if (r.numberLength < sizeof r.number - 1)
                    r.number[r.numberLength++] = static_cast<char>(b);
            } else {
                end_number(r, o);
            }
            return;
        case HpglPlace::QUOTED:
            if (b == '"')
                r.place = HpglPlace::PARAMETERS;
            return;
        case HpglPlace::LABEL:
            if (b == r.labelTerminator) {
                end_label(r, o);
            } else if (r.mnemonic == code('L', 'B')) {
                label_byte(r, b, o);
            }
            return;
        case HpglPlace::TERMINATOR:
            if (b == ';') {
                r.labelTerminator = ETX;
                r.place = HpglPlace::GROUND;
                r.mnemonic = 0;
            } else if (b != 0 && b != '\n' && b != ESC) {
                r.labelTerminator = b;
                r.place = HpglPlace::PARAMETERS;
            }
            return;
        case HpglPlace::SYMBOL:
            r.place = b == ';' ? HpglPlace::GROUND : HpglPlace::PARAMETERS;
            if (b == ';')
                r.mnemonic = 0;
            return;
        case HpglPlace::ENCODED:
            encoded_byte(r, b, o);
            return;
        case HpglPlace::PCL_DATA:
            return;
        case HpglPlace::PJL_LINE:
            if (b == '\n') {
                r.text[r.textLength] = '\0';
                std::string_view line(r.text, r.textLength);
                if (line.find("LANGUAGE") != std::string_view::npos &&
                    line.find("HPGL") == std::string_view::npos &&
                    line.find("PCL") == std::string_view::npos)
                    decide(r, PlotLanguage::NOT_HPGL);
                r.place = r.placeBeforePjl;
            } else if (r.textLength < TEXT_AREA - 1) {
                r.text[r.textLength++] = upper(b);
            }
            return;
    }
}

// --- Escapes ---

void apply_origin_directive(HpglReader& r, const DrawingObserver* o) {
    r.text[r.textLength] = '\0';
    int mode = 0;
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (std::sscanf(r.text, "%d,%ld,%ld,%ld,%ld", &mode, &x1, &y1, &x2, &y2) != 5)
        return;
    r.summary.plotOrigin = true;
    r.summary.originMode = static_cast<std::int16_t>(std::clamp(mode, -32768, 32767));
    tell(o, {DrawingEventKind::PLOT_ORIGIN, r.escapeStart, r.offset + 1, 0, r.summary.originMode});
    if (!r.setup.actOnOriginDirective)
        return;
    // The scaling command that takes the directive's place.
    double spanX = r.p2.x - r.p1.x, spanY = r.p2.y - r.p1.y;
    double box[4];
    if (mode == 1) {
        box[0] = x1, box[1] = x1 + spanX, box[2] = y1, box[3] = y1 + spanY;
    } else if (mode == 2) {
        box[0] = x2 - spanX, box[1] = x2, box[2] = y2 - spanY, box[3] = y2;
    } else if (mode == 3) {
        box[0] = x1, box[1] = x2, box[2] = y1, box[3] = y2;
    } else {
        return;
    }
    std::copy(box, box + 4, r.userBox);
    r.scaleType = 0;
    r.scaling = true;
    update_scaling(r);
}

// True when the byte belonged to an escape sequence.
bool escape_byte(HpglReader& r, std::uint8_t b, const DrawingObserver* o) {
    switch (r.escape) {
        case EscapeState::NONE:
            if (b != ESC)
                return false;
            r.escape = EscapeState::ESCAPE;
            r.escapeStart = r.offset;
            return true;
        case EscapeState::ESCAPE:
            if (b == '.') {
                r.escape = EscapeState::DEVICE_LETTER;
            } else if (b == '%') {
                r.escape = EscapeState::MODE_SWITCH;
                r.textLength = 0;
            } else if (b == '<') {
                r.escape = EscapeState::DIRECTIVE_MARKER;
                r.markerMatched = 0;
            } else if (b >= 0x21 && b <= 0x2F) {
                r.escape = EscapeState::PCL;
            } else {
                r.escape = EscapeState::NONE;  // a two-byte escape such as ESC E
            }
            return true;
        case EscapeState::DEVICE_LETTER:
            r.deviceLetter = static_cast<char>(b);
            r.escape = std::strchr("@HIMNPT", b) != nullptr && b != 0
                           ? EscapeState::DEVICE_PARAMETERS
                           : EscapeState::NONE;
            return true;
        case EscapeState::DEVICE_PARAMETERS:
            if ((b >= '0' && b <= '9') || b == ';')
                return true;
            r.escape = EscapeState::NONE;
            return b == ':' || escape_byte(r, b, o);
        case EscapeState::MODE_SWITCH:
            if ((b >= '0' && b <= '9') || b == '-' || b == '+')
                return true;
            r.escape = EscapeState::NONE;
            if (b == 'A') {
                r.place = HpglPlace::PCL_DATA;
            } else if (b == 'B') {
                r.place = HpglPlace::GROUND;
            } else if (b == 'X') {
                r.afterUniversalExit = true;
                r.place = HpglPlace::GROUND;
            }
            return true;
        case EscapeState::PCL:
            if (b >= 0x40 && b <= 0x5E)
                r.escape = EscapeState::NONE;
            return true;
        case EscapeState::DIRECTIVE_MARKER:
            if (upper(b) == MARKER_LETTERS[r.markerMatched]) {
                if (MARKER_LETTERS[++r.markerMatched] == '\0') {
                    r.escape = EscapeState::DIRECTIVE_TEXT;
                    r.textLength = 0;
                }
                return true;
            }
            r.escape = EscapeState::NONE;
            return false;
        case EscapeState::DIRECTIVE_TEXT:
            if (b == ';') {
                apply_origin_directive(r, o);
                r.escape = EscapeState::NONE;
            } else if (r.textLength < TEXT_AREA - 1) {
                r.text[r.textLength++] = static_cast<char>(b);
            }
            return true;
    }
    return false;
}

}  // namespace

double move_length(const PenMove& move) {
    return std::hypot(move.to.x - move.from.x, move.to.y - move.from.y);
}

void start_hpgl_reader(HpglReader& reader, const ReaderSetup& setup) {
    reader = HpglReader();
    reader.setup = setup;
    reader.p1 = setup.defaultP1;
    reader.p2 = setup.defaultP2;
    reset_defaults(reader);
}

void feed_hpgl_reader(HpglReader& r, const std::uint8_t* bytes, std::size_t count,
                      const DrawingObserver* o) {
    for (std::size_t i = 0; i < count; ++i, ++r.offset) {
        if (r.summary.language == PlotLanguage::NOT_HPGL)
            continue;
        std::uint8_t b = bytes[i];
        if (!escape_byte(r, b, o))
            hpgl_byte(r, b, o);
    }
}

void finish_hpgl_reader(HpglReader& r, const DrawingObserver* o) {
    if (r.summary.language == PlotLanguage::NOT_HPGL)
        return;
    if (r.place == HpglPlace::PARAMETERS || r.place == HpglPlace::QUOTED)
        end_instruction(r, r.offset, o);
    else if (r.place == HpglPlace::LABEL)
        end_label(r, o);
    decide(r, PlotLanguage::NOT_HPGL);
}

}  // namespace penspool
