#include "pen_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace penspool::vplotter {
namespace {

using Path = std::vector<PenPoint>;

constexpr double CM_PER_UNIT = 0.0025;
constexpr double G = 980.665;  // cm/s² in one g
constexpr double DEGREE = 3.14159265358979323846 / 180;
constexpr double UNITS_PER_CM = 400;
constexpr double FILL_LINES_AT_MOST = 20000;
constexpr double BIG = 1e9;
constexpr std::uint8_t ESC = 0x1B;

bool letter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

char capital(std::uint8_t b) {
    return static_cast<char>(b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b);
}

bool named(const PenMotion& m, const char* two) {
    return m.name[0] == two[0] && m.name[1] == two[1];
}

double bounded(double v) {
    return std::isfinite(v) ? std::max(-BIG, std::min(BIG, v)) : 0;
}

double arg(const PenMotion& m, std::size_t i, double otherwise) {
    return i < m.numbers.size() ? m.numbers[i] : otherwise;
}

int pen_index(double v) {
    return v > 0 ? static_cast<int>(std::min(v, 255.0)) : 0;
}

// --- the pen's time ---

void spend(PenMotion& m, double seconds) {
    m.busySeconds += seconds;
    m.totalSeconds += seconds;
}

void pen_to(PenMotion& m, bool down) {
    if (m.down == down)
        return;
    m.down = down;
    spend(m, m.speed.liftS);
}

// A label's characters are marked whole, not as the strokes of their cells.
enum class Marking : std::uint8_t { STROKES, NONE };

// Cuts the stroke from `a` to `b` to the window; false when none of it is
// inside.
bool clip_to_window(const PenMotion& m, PenPoint& a, PenPoint& b) {
    if (!m.windowed)
        return true;
    double enter = 0, leave = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double from[2] = {a.x, a.y};
    const double low[2] = {m.windowLow.x, m.windowLow.y};
    const double high[2] = {m.windowHigh.x, m.windowHigh.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            if (from[axis] < low[axis] || from[axis] > high[axis])
                return false;
            continue;
        }
        double t1 = (low[axis] - from[axis]) / d[axis];
        double t2 = (high[axis] - from[axis]) / d[axis];
        enter = std::max(enter, std::min(t1, t2));
        leave = std::min(leave, std::max(t1, t2));
    }
    if (enter > leave)
        return false;
    PenPoint start{a.x + enter * d[0], a.y + enter * d[1]};
    b = {a.x + leave * d[0], a.y + leave * d[1]};
    a = start;
    return true;
}

void mark_stroke(PenMotion& m, PenPoint a, PenPoint b) {
    if (clip_to_window(m, a, b))
        m.marks.push_back({MarkKind::STROKE, m.pen, a, b, 0, m.busySeconds, m.line});
}

void travel(PenMotion& m, PenPoint to, Marking marking = Marking::STROKES) {
    double cm = std::hypot(to.x - m.at.x, to.y - m.at.y) * CM_PER_UNIT;
    double v = m.speed.upCmS;
    if (m.down) {
        double asked = m.velocityOf[m.pen];
        v = asked > 0 ? std::min(asked, m.speed.downCmS) : m.speed.downCmS;
    }
    double asked = m.accelerationOf[m.pen];
    double g = asked > 0 ? std::min(asked, m.speed.accelerationG) : m.speed.accelerationG;
    spend(m, stroke_seconds(cm, v, g * G));
    if (m.keepMarks && m.down && marking == Marking::STROKES)
        mark_stroke(m, m.at, to);
    m.at = to;
}

void change_pen(PenMotion& m, int pen) {
    if (pen != m.pen)
        spend(m, m.speed.penChangeS);
    m.pen = pen;
}

// --- units ---

PenPoint plotter_point(const PenMotion& m, double x, double y) {
    if (!m.scaled)
        return {bounded(x), bounded(y)};
    return {bounded(m.ox + m.kx * x), bounded(m.oy + m.ky * y)};
}

PenPoint user_point(const PenMotion& m, PenPoint p) {
    if (!m.scaled)
        return p;
    return {(p.x - m.ox) / m.kx, (p.y - m.oy) / m.ky};
}

PenPoint step_from_here(const PenMotion& m, double dx, double dy) {
    double fx = m.scaled ? m.kx : 1, fy = m.scaled ? m.ky : 1;
    return {bounded(m.at.x + fx * dx), bounded(m.at.y + fy * dy)};
}

void rescale(PenMotion& m) {
    if (!m.scaled)
        return;
    double wide = m.p2.x - m.p1.x, high = m.p2.y - m.p1.y;
    if (m.scaleKind == 2) {
        m.kx = m.box[1];
        m.ky = m.box[3];
    } else {
        m.kx = wide / (m.box[1] - m.box[0]);
        m.ky = high / (m.box[3] - m.box[2]);
    }
    if (!std::isfinite(m.kx) || !std::isfinite(m.ky) || m.kx == 0 || m.ky == 0) {
        m.scaled = false;
        return;
    }
    m.ox = m.p1.x - m.kx * m.box[0];
    m.oy = m.p1.y - m.ky * m.box[2];
    if (m.scaleKind != 1)
        return;
    // One scale for both axes, the picture in the middle of the other one.
    double k = std::min(std::abs(m.kx), std::abs(m.ky));
    double spareX = std::abs(wide) - k * std::abs(m.box[1] - m.box[0]);
    double spareY = std::abs(high) - k * std::abs(m.box[3] - m.box[2]);
    m.kx = m.kx < 0 ? -k : k;
    m.ky = m.ky < 0 ? -k : k;
    m.ox = m.p1.x + (wide < 0 ? -spareX : spareX) / 2 - m.kx * m.box[0];
    m.oy = m.p1.y + (high < 0 ? -spareY : spareY) / 2 - m.ky * m.box[2];
}

void resize_cells(PenMotion& m) {
    if (!m.sizeRelative)
        return;
    m.cellW = std::abs(m.p2.x - m.p1.x) * m.relativeW / 100;
    m.cellH = std::abs(m.p2.y - m.p1.y) * m.relativeH / 100;
}

void defaults(PenMotion& m) {
    m.relative = false;
    m.scaled = false;
    m.terminator = 0x03;
    m.sizeRelative = true;
    m.relativeW = 0.75;
    m.relativeH = 1.5;
    resize_cells(m);
    m.fillKind = 1;
    m.fillGap = 0;
    m.fillTurn = 0;
    m.polygonOn = false;
    m.polygon.clear();
    m.windowed = false;
    m.line = LineType();
    m.labelCos = 1;
    m.labelSin = 0;
}

void initialize(PenMotion& m) {
    pen_to(m, false);
    m.p1 = {static_cast<double>(m.defaultP1P2.a), static_cast<double>(m.defaultP1P2.b)};
    m.p2 = {static_cast<double>(m.defaultP1P2.c), static_cast<double>(m.defaultP1P2.d)};
    std::fill(std::begin(m.velocityOf), std::end(m.velocityOf), 0.0);
    std::fill(std::begin(m.accelerationOf), std::end(m.accelerationOf), 0.0);
    m.penWidth = 12;
    defaults(m);
}

// --- shapes ---

double chord_of(const PenMotion& m, std::size_t i) {
    double chord = i < m.numbers.size() ? std::abs(m.numbers[i]) : 5;
    return std::max(0.5, std::min(180.0, chord));
}

// The points of an arc after its start, in plotter units.
void add_arc(const PenMotion& m, PenPoint centre, PenPoint from, double sweep, double chord,
             Path& path) {
    double r = std::hypot(from.x - centre.x, from.y - centre.y);
    double start = std::atan2(from.y - centre.y, from.x - centre.x);
    sweep = std::max(-360.0, std::min(360.0, sweep));
    int n = static_cast<int>(std::ceil(std::abs(sweep) / chord - 1e-9));
    if (n < 1)
        n = 1;
    for (int k = 1; k <= n; ++k) {
        double angle = start + sweep * DEGREE * k / n;
        path.push_back(
            plotter_point(m, centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)));
    }
}

// Drawn and left as the pen was, where it was.
void outline(PenMotion& m, const Path& path) {
    if (path.empty())
        return;
    PenPoint back = m.at;
    bool wasDown = m.down;
    pen_to(m, false);
    travel(m, path.front());
    pen_to(m, true);
    for (std::size_t k = 1; k < path.size(); ++k) travel(m, path[k]);
    pen_to(m, false);
    travel(m, back);
    pen_to(m, wasDown);
}

struct Side {
    PenPoint from, to;
};

std::vector<Side> ring(const Path& path) {
    std::vector<Side> sides;
    for (std::size_t k = 0; k < path.size(); ++k)
        sides.push_back({path[k], path[(k + 1) % path.size()]});
    return sides;
}

void hatch_lines(PenMotion& m, const std::vector<Side>& sides, double turn, double gap,
                 bool turnAround) {
    if (sides.empty())
        return;
    double c = std::cos(turn * DEGREE), s = std::sin(turn * DEGREE);
    std::vector<Side> turned;
    double bottom = 1e300, top = -1e300;
    for (const Side& side : sides) {
        Side t{{side.from.x * c + side.from.y * s, side.from.y * c - side.from.x * s},
               {side.to.x * c + side.to.y * s, side.to.y * c - side.to.x * s}};
        bottom = std::min({bottom, t.from.y, t.to.y});
        top = std::max({top, t.from.y, t.to.y});
        turned.push_back(t);
    }
    gap = std::max(gap, (top - bottom) / FILL_LINES_AT_MOST);
    bool leftToRight = true;
    for (double v = std::ceil(bottom / gap) * gap; v <= top; v += gap) {
        std::vector<double> xs;
        for (const Side& t : turned)
            if ((t.from.y <= v) != (t.to.y <= v))
                xs.push_back(t.from.x + (v - t.from.y) * (t.to.x - t.from.x) / (t.to.y - t.from.y));
        std::sort(xs.begin(), xs.end());
        if (!leftToRight)
            std::reverse(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            travel(m, {xs[k] * c - v * s, xs[k] * s + v * c});
            pen_to(m, true);
            travel(m, {xs[k + 1] * c - v * s, xs[k + 1] * s + v * c});
            pen_to(m, false);
        }
        if (turnAround)
            leftToRight = !leftToRight;
    }
}

void fill(PenMotion& m, const std::vector<Side>& sides) {
    PenPoint back = m.at;
    bool wasDown = m.down;
    pen_to(m, false);
    bool hatched = m.fillKind == 3 || m.fillKind == 4;
    double gap;
    if (!hatched)
        gap = std::max(m.penWidth, 1.0);
    else if (m.fillGap > 0)
        gap = std::max(m.fillGap * (m.scaled ? std::abs(m.kx) : 1), 1.0);
    else
        gap = std::max(std::hypot(m.p2.x - m.p1.x, m.p2.y - m.p1.y) / 100, 1.0);
    double turn = hatched ? m.fillTurn : 0;
    hatch_lines(m, sides, turn, gap, m.fillKind != 2);
    if (m.fillKind == 4)
        hatch_lines(m, sides, turn + 90, gap, true);
    travel(m, back);
    pen_to(m, wasDown);
}

Path box_path(const PenMotion& m, PenPoint corner) {
    return {m.at, {corner.x, m.at.y}, corner, {m.at.x, corner.y}, m.at};
}

Path wedge_path(const PenMotion& m) {
    PenPoint centre = user_point(m, m.at);
    double r = arg(m, 0, 0), start = arg(m, 1, 0) * DEGREE;
    PenPoint first{centre.x + r * std::cos(start), centre.y + r * std::sin(start)};
    Path path{m.at, plotter_point(m, first.x, first.y)};
    add_arc(m, centre, first, arg(m, 2, 0), chord_of(m, 3), path);
    path.push_back(m.at);
    return path;
}

Path circle_path(const PenMotion& m) {
    PenPoint centre = user_point(m, m.at);
    PenPoint first{centre.x + arg(m, 0, 0), centre.y};
    Path path{plotter_point(m, first.x, first.y)};
    add_arc(m, centre, first, 360, chord_of(m, 1), path);
    return path;
}

// --- the polygon buffer ---

void close_ring(PenMotion& m) {
    for (std::size_t k = m.polygon.size(); k-- > 0;) {
        if (!m.polygon[k].opens)
            continue;
        PenPoint first = m.polygon[k].at, last = m.polygon.back().at;
        if (k + 1 < m.polygon.size() && (first.x != last.x || first.y != last.y))
            m.polygon.push_back({first, true, false});
        return;
    }
}

void polygon_step(PenMotion& m, PenPoint to) {
    if (!m.polygonDown && !m.polygon.empty() && m.polygon.back().opens)
        m.polygon.back().at = to;
    else if (m.polygon.size() < 2048)
        m.polygon.push_back({to, m.polygonDown, false});
    m.at = to;
}

std::vector<Side> polygon_sides(const PenMotion& m) {
    std::vector<Side> sides;
    for (std::size_t k = 1; k < m.polygon.size(); ++k)
        if (!m.polygon[k].opens)
            sides.push_back({m.polygon[k - 1].at, m.polygon[k].at});
    return sides;
}

void edge_polygon(PenMotion& m) {
    PenPoint back = m.at;
    bool wasDown = m.down;
    pen_to(m, false);
    for (const PolygonVertex& v : m.polygon) {
        pen_to(m, !v.opens && v.drawn);
        travel(m, v.at);
    }
    pen_to(m, false);
    travel(m, back);
    pen_to(m, wasDown);
}

// --- labels ---

// `from` moved `across` along the label's direction and `up` across it.
PenPoint along(const PenMotion& m, PenPoint from, double across, double up) {
    return {bounded(from.x + across * m.labelCos - up * m.labelSin),
            bounded(from.y + across * m.labelSin + up * m.labelCos)};
}

// The window takes a character whose cell's box reaches into it.
bool cell_in_window(const PenMotion& m, PenPoint o) {
    if (!m.windowed)
        return true;
    PenPoint corners[3] = {along(m, o, m.cellW, 0), along(m, o, 0, m.cellH),
                           along(m, o, m.cellW, m.cellH)};
    PenPoint low = o, high = o;
    for (PenPoint c : corners) {
        low = {std::min(low.x, c.x), std::min(low.y, c.y)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y)};
    }
    return low.x <= m.windowHigh.x && high.x >= m.windowLow.x && low.y <= m.windowHigh.y &&
           high.y >= m.windowLow.y;
}

void draw_cell(PenMotion& m, std::uint8_t code) {
    PenPoint o = m.at;
    pen_to(m, true);
    travel(m, along(m, o, m.cellW, m.cellH), Marking::NONE);
    pen_to(m, false);
    travel(m, along(m, o, 0, m.cellH));
    pen_to(m, true);
    travel(m, along(m, o, m.cellW, 0), Marking::NONE);
    pen_to(m, false);
    if (m.keepMarks && cell_in_window(m, o))
        m.marks.push_back({MarkKind::LABEL,
                           m.pen,
                           o,
                           {m.cellW, m.cellH},
                           code,
                           m.busySeconds,
                           LineType(),
                           std::atan2(m.labelSin, m.labelCos) / DEGREE});
    travel(m, along(m, o, 1.5 * m.cellW, 0));
}

// Back to the start of the line: the label's origin moved across its
// direction by the line feeds so far.
PenPoint line_start(const PenMotion& m) {
    double dx = m.at.x - m.labelOrigin.x, dy = m.at.y - m.labelOrigin.y;
    double up = -dx * m.labelSin + dy * m.labelCos;
    return along(m, m.labelOrigin, 0, up);
}

void label_char(PenMotion& m, std::uint8_t b) {
    double across = 1.5 * m.cellW;
    pen_to(m, false);
    if (b == '\r')
        travel(m, line_start(m));
    else if (b == '\n')
        travel(m, along(m, m.at, 0, -2 * m.cellH));
    else if (b == '\b')
        travel(m, along(m, m.at, -across, 0));
    else if (b == ' ')
        travel(m, along(m, m.at, across, 0));
    else if (b > ' ' && b != 0x7F)
        draw_cell(m, b);
}

void set_direction(PenMotion& m, double run, double rise) {
    double length = std::hypot(run, rise);
    if (!std::isfinite(length) || length == 0) {
        run = 1;
        rise = 0;
        length = 1;
    }
    m.labelCos = run / length;
    m.labelSin = rise / length;
}

// --- instructions ---

void step(PenMotion& m, double x, double y) {
    PenPoint to = m.relative ? step_from_here(m, x, y) : plotter_point(m, x, y);
    if (m.polygonOn)
        polygon_step(m, to);
    else
        travel(m, to);
}

bool moves_pen(const PenMotion& m) {
    return named(m, "PA") || named(m, "PR") || named(m, "PU") || named(m, "PD");
}

void obey(PenMotion& m) {
    const std::size_t n = m.numbers.size();
    if (named(m, "IN")) {
        initialize(m);
    } else if (named(m, "DF")) {
        defaults(m);
    } else if (named(m, "SP")) {
        change_pen(m, pen_index(arg(m, 0, 0)));
    } else if (named(m, "IP")) {
        if (n == 0) {
            m.p1 = {static_cast<double>(m.defaultP1P2.a), static_cast<double>(m.defaultP1P2.b)};
            m.p2 = {static_cast<double>(m.defaultP1P2.c), static_cast<double>(m.defaultP1P2.d)};
        } else if (n >= 2) {
            double wide = m.p2.x - m.p1.x, high = m.p2.y - m.p1.y;
            m.p1 = {bounded(m.numbers[0]), bounded(m.numbers[1])};
            m.p2 = n >= 4 ? PenPoint{bounded(m.numbers[2]), bounded(m.numbers[3])}
                          : PenPoint{m.p1.x + wide, m.p1.y + high};
        }
        rescale(m);
        resize_cells(m);
    } else if (named(m, "SC")) {
        m.scaled = n >= 4;
        if (m.scaled) {
            std::copy(m.numbers.begin(), m.numbers.begin() + 4, m.box);
            m.scaleKind = n > 4 ? static_cast<int>(m.numbers[4]) : 0;
            rescale(m);
        }
    } else if (named(m, "VS") || named(m, "AS")) {
        double* table = named(m, "VS") ? m.velocityOf : m.accelerationOf;
        double value = std::max(arg(m, 0, 0), 0.0);
        if (n > 1)
            table[pen_index(m.numbers[1])] = value;
        else
            std::fill(table, table + 256, value);
    } else if (named(m, "AA") || named(m, "AR")) {
        if (n < 3)
            return;
        PenPoint from = user_point(m, m.at);
        PenPoint centre = named(m, "AA") ? PenPoint{m.numbers[0], m.numbers[1]}
                                         : PenPoint{from.x + m.numbers[0], from.y + m.numbers[1]};
        Path path;
        add_arc(m, centre, from, m.numbers[2], chord_of(m, 3), path);
        for (PenPoint p : path) travel(m, p);
    } else if (named(m, "CI")) {
        if (n < 1)
            return;
        Path path = circle_path(m);
        if (!m.polygonOn) {
            outline(m, path);
            return;
        }
        m.polygon.push_back({path[0], false, true});
        for (std::size_t k = 1; k < path.size(); ++k) m.polygon.push_back({path[k], true, false});
        m.polygon.push_back({m.at, false, true});
    } else if (named(m, "EA") || named(m, "ER") || named(m, "RA") || named(m, "RR")) {
        if (n < 2)
            return;
        bool byStep = named(m, "ER") || named(m, "RR");
        PenPoint corner = byStep ? step_from_here(m, m.numbers[0], m.numbers[1])
                                 : plotter_point(m, m.numbers[0], m.numbers[1]);
        Path path = box_path(m, corner);
        if (m.name[0] == 'E')
            outline(m, path);
        else
            fill(m, ring(path));
    } else if (named(m, "EW") || named(m, "WG")) {
        if (n < 3)
            return;
        Path path = wedge_path(m);
        if (named(m, "EW"))
            outline(m, path);
        else
            fill(m, ring(path));
    } else if (named(m, "PM")) {
        double mode = arg(m, 0, 0);
        if (mode == 0) {
            m.polygonOn = true;
            m.polygonDown = m.down;
            m.polygonHome = m.at;
            m.polygon.assign(1, {m.at, false, true});
        } else if (m.polygonOn) {
            close_ring(m);
            if (mode == 2) {
                m.polygonOn = false;
                m.at = m.polygonHome;
            } else {
                m.polygon.push_back({m.at, false, true});
            }
        }
    } else if (named(m, "FP")) {
        if (!m.polygonOn)
            fill(m, polygon_sides(m));
    } else if (named(m, "EP")) {
        if (!m.polygonOn)
            edge_polygon(m);
    } else if (named(m, "IW")) {
        // In plotter units, as the window of HP-GL is; without four
        // numbers the window is the whole plotting area again.
        m.windowed = n >= 4;
        if (m.windowed) {
            m.windowLow = {bounded(std::min(m.numbers[0], m.numbers[2])),
                           bounded(std::min(m.numbers[1], m.numbers[3]))};
            m.windowHigh = {bounded(std::max(m.numbers[0], m.numbers[2])),
                            bounded(std::max(m.numbers[1], m.numbers[3]))};
        }
    } else if (named(m, "FT")) {
        m.fillKind = n > 0 ? static_cast<int>(std::max(0.0, std::min(99.0, m.numbers[0]))) : 1;
        if (m.fillKind == 0)
            m.fillKind = 1;
        m.fillGap = n > 1 ? std::abs(m.numbers[1]) : 0;
        m.fillTurn = n > 2 ? m.numbers[2] : 0;
    } else if (named(m, "LT")) {
        m.line.solid = n == 0;
        m.line.pattern = arg(m, 0, 0);
        m.line.length = n > 1 ? std::abs(m.numbers[1]) : 4;
    } else if (named(m, "PT") || named(m, "PW")) {
        double mm = arg(m, 0, 0);
        m.penWidth = (mm > 0 ? mm : named(m, "PT") ? 0.3 : 0.35) * 40;
    } else if (named(m, "SI")) {
        m.sizeRelative = n < 2;
        if (n >= 2) {
            m.cellW = std::abs(bounded(m.numbers[0])) * UNITS_PER_CM;
            m.cellH = std::abs(bounded(m.numbers[1])) * UNITS_PER_CM;
        } else {
            m.relativeW = 0.75;
            m.relativeH = 1.5;
            resize_cells(m);
        }
    } else if (named(m, "SR")) {
        m.sizeRelative = true;
        m.relativeW = n >= 2 ? std::abs(bounded(m.numbers[0])) : 0.75;
        m.relativeH = n >= 2 ? std::abs(bounded(m.numbers[1])) : 1.5;
        resize_cells(m);
    } else if (named(m, "DI")) {
        set_direction(m, arg(m, 0, 1), arg(m, 1, 0));
    } else if (named(m, "DR")) {
        // Run and rise in per cent of the distance from P1 to P2.
        set_direction(m, arg(m, 0, 1) * (m.p2.x - m.p1.x) / 100,
                      arg(m, 1, 0) * (m.p2.y - m.p1.y) / 100);
    } else if (named(m, "CP")) {
        bool wasDown = m.down;
        pen_to(m, false);
        travel(m, along(m, m.at, arg(m, 0, 0) * 1.5 * m.cellW, arg(m, 1, 0) * 2 * m.cellH));
        pen_to(m, wasDown);
    }
}

// --- numbers ---

void end_token(PenMotion& m) {
    if (m.tokenLength == 0)
        return;
    m.token[m.tokenLength] = '\0';
    double value = bounded(std::strtod(m.token, nullptr));
    m.tokenLength = 0;
    m.numbers.push_back(value);
    // Coordinates are acted on pair by pair, as they come.
    if (moves_pen(m) && m.numbers.size() == 2) {
        step(m, m.numbers[0], m.numbers[1]);
        m.numbers.clear();
    }
}

void end_instruction(PenMotion& m) {
    end_token(m);
    if (!moves_pen(m))
        obey(m);
    m.place = MotionPlace::IDLE;
    m.name[0] = m.name[1] = 0;
}

void begin(PenMotion& m, std::uint8_t second) {
    m.name[1] = capital(second);
    m.numbers.clear();
    m.tokenLength = 0;
    m.pjlMayFollow = false;
    m.place = MotionPlace::NUMBERS;
    if (named(m, "PU") || named(m, "PD")) {
        bool down = named(m, "PD");
        if (m.polygonOn)
            m.polygonDown = down;
        else
            pen_to(m, down);
    } else if (named(m, "PA") || named(m, "PR")) {
        m.relative = named(m, "PR");
    } else if (named(m, "LB") || named(m, "BL") || named(m, "WD")) {
        m.place = MotionPlace::LABEL_TEXT;
        m.labelOrigin = m.at;
        m.penWasDown = m.down;
    } else if (named(m, "DT")) {
        m.place = MotionPlace::TERMINATOR_CHAR;
    } else if (named(m, "SM")) {
        m.place = MotionPlace::SYMBOL_CHAR;
    } else if (named(m, "PE")) {
        m.place = MotionPlace::ENCODED_DATA;
        m.base32 = false;
        m.digits = 0;
        m.digitShift = 0;
        m.pendingFlag = 0;
        m.fraction = 0;
        m.upNext = false;
        m.absoluteNext = false;
        m.encodedPair.clear();
    }
}

void idle_byte(PenMotion& m, std::uint8_t b) {
    if (letter(b)) {
        m.name[0] = capital(b);
        m.place = MotionPlace::LETTER;
    } else if (b == '@' && m.pjlMayFollow) {
        m.place = MotionPlace::PJL;
    } else {
        m.place = MotionPlace::IDLE;
    }
}

// --- PE ---

void encoded_number(PenMotion& m, std::uint64_t raw) {
    double value = static_cast<double>(raw >> 1) * ((raw & 1) != 0 ? -1 : 1);
    char flag = m.pendingFlag;
    m.pendingFlag = 0;
    if (flag == ':') {
        if (!m.polygonOn)
            change_pen(m, pen_index(value));
        return;
    }
    if (flag == '>') {
        m.fraction = static_cast<int>(std::max(-26.0, std::min(26.0, value)));
        return;
    }
    m.encodedPair.push_back(value);
    if (m.encodedPair.size() < 2)
        return;
    double scale = std::pow(2.0, -m.fraction);
    double x = bounded(m.encodedPair[0] * scale), y = bounded(m.encodedPair[1] * scale);
    m.encodedPair.clear();
    bool down = !m.upNext;
    if (m.polygonOn)
        m.polygonDown = down;
    else
        pen_to(m, down);
    bool keep = m.relative;
    m.relative = !m.absoluteNext;
    step(m, x, y);
    m.relative = keep;
    m.upNext = false;
    m.absoluteNext = false;
}

void encoded_byte(PenMotion& m, std::uint8_t b) {
    if (b == ';') {
        m.place = MotionPlace::IDLE;
        return;
    }
    switch (b & 0x7F) {
        case '<':
            m.upNext = true;
            return;
        case '=':
            m.absoluteNext = true;
            return;
        case '7':
            m.base32 = true;
            return;
        case ':':
        case '>':
            m.pendingFlag = static_cast<char>(b & 0x7F);
            return;
        default:
            break;
    }
    int value;
    bool final;
    if (m.base32) {
        int c = b & 0x7F;
        if (c < 63 || c > 126)
            return;
        final = c >= 95;
        value = final ? c - 95 : c - 63;
    } else {
        if (b >= 63 && b <= 126) {
            value = b - 63;
            final = false;
        } else if (b >= 191 && b <= 254) {
            value = b - 191;
            final = true;
        } else {
            return;
        }
    }
    if (m.digitShift < 60)
        m.digits |= static_cast<std::uint64_t>(value) << m.digitShift;
    m.digitShift += m.base32 ? 5 : 6;
    if (final) {
        std::uint64_t raw = m.digits;
        m.digits = 0;
        m.digitShift = 0;
        encoded_number(m, raw);
    }
}

// --- escapes that reach the buffer ---

bool escape_byte(PenMotion& m, std::uint8_t b) {
    switch (m.place) {
        case MotionPlace::ESCAPE:
            if (b == '%')
                m.place = MotionPlace::ESCAPE_PERCENT;
            else if (b == '<')
                m.place = MotionPlace::ESCAPE_DIRECTIVE;
            else if (b >= '!' && b <= '/')
                m.place = MotionPlace::ESCAPE_PCL;
            else
                m.place = m.afterEscape;
            return true;
        case MotionPlace::ESCAPE_PERCENT:
            if ((b >= '0' && b <= '9') || b == '-' || b == '+')
                return true;
            m.place = b == 'A' ? MotionPlace::PCL_MODE : MotionPlace::IDLE;
            if (b != 'A' && b != 'B' && b != 'X')
                m.place = m.afterEscape;
            m.pjlMayFollow = b == 'X';
            return true;
        case MotionPlace::ESCAPE_PCL:
            if (b >= '@' && b <= '^')
                m.place = m.afterEscape;
            return true;
        case MotionPlace::ESCAPE_DIRECTIVE:
            if (b == ';')
                m.place = m.afterEscape;
            return true;
        default:
            break;
    }
    if (b != ESC)
        return false;
    if (m.place != MotionPlace::ESCAPE)
        m.afterEscape = m.place;
    m.place = MotionPlace::ESCAPE;
    return true;
}

}  // namespace

double stroke_seconds(double lengthCm, double speed, double acceleration) {
    if (lengthCm <= 0 || speed <= 0)
        return 0;
    if (acceleration <= 0)
        return lengthCm / speed;
    double rampUpAndDown = speed * speed / acceleration;
    return lengthCm < rampUpAndDown ? 2 * std::sqrt(lengthCm / acceleration)
                                    : lengthCm / speed + speed / acceleration;
}

void start_pen_motion(PenMotion& m, const DrawSpeed& speed, const Box& p1p2, bool keepMarks) {
    m = PenMotion();
    m.keepMarks = keepMarks;
    m.speed = speed;
    m.defaultP1P2 = p1p2;
    m.p1 = {static_cast<double>(p1p2.a), static_cast<double>(p1p2.b)};
    m.p2 = {static_cast<double>(p1p2.c), static_cast<double>(p1p2.d)};
    defaults(m);
}

double finish_drawing(PenMotion& m) {
    m.busySeconds = 0;
    if (m.place == MotionPlace::NUMBERS || m.place == MotionPlace::QUOTE) {
        end_instruction(m);
    } else if (m.place == MotionPlace::LABEL_TEXT) {
        pen_to(m, m.penWasDown);
        m.place = MotionPlace::IDLE;
    }
    return m.busySeconds;
}

double draw_byte(PenMotion& m, std::uint8_t b) {
    m.busySeconds = 0;
    if (escape_byte(m, b))
        return m.busySeconds;
    switch (m.place) {
        case MotionPlace::IDLE:
            idle_byte(m, b);
            break;
        case MotionPlace::LETTER:
            if (letter(b))
                begin(m, b);
            else
                idle_byte(m, b);
            break;
        case MotionPlace::NUMBERS:
            if (b == ';') {
                end_instruction(m);
            } else if (letter(b)) {
                end_instruction(m);
                idle_byte(m, b);
            } else if (b == '"') {
                end_token(m);
                m.place = MotionPlace::QUOTE;
            } else if ((b >= '0' && b <= '9') || b == '.' || b == '+' || b == '-') {
                if ((b == '+' || b == '-') && m.tokenLength > 0)
                    end_token(m);
                if (m.tokenLength < sizeof m.token - 1)
                    m.token[m.tokenLength++] = static_cast<char>(b);
            } else {
                end_token(m);
            }
            break;
        case MotionPlace::QUOTE:
            if (b == '"')
                m.place = MotionPlace::NUMBERS;
            break;
        case MotionPlace::LABEL_TEXT:
            if (b == m.terminator) {
                pen_to(m, m.penWasDown);
                m.place = MotionPlace::IDLE;
            } else if (named(m, "LB")) {
                label_char(m, b);
            }
            break;
        case MotionPlace::TERMINATOR_CHAR:
            if (b == ';') {
                m.terminator = 0x03;
                m.place = MotionPlace::IDLE;
            } else if (b != 0 && b != '\n') {
                m.terminator = b;
                m.place = MotionPlace::NUMBERS;
            }
            break;
        case MotionPlace::SYMBOL_CHAR:
            m.place = b == ';' ? MotionPlace::IDLE : MotionPlace::NUMBERS;
            break;
        case MotionPlace::ENCODED_DATA:
            encoded_byte(m, b);
            break;
        case MotionPlace::PJL:
            if (b == '\n')
                m.place = MotionPlace::IDLE;
            break;
        default:  // PCL mode: only an escape leaves it
            break;
    }
    return m.busySeconds;
}

}  // namespace penspool::vplotter
