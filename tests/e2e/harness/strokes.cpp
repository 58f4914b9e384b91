#include "harness/strokes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

namespace penspool::e2e {
namespace {

constexpr std::size_t SHOWN_AT_MOST = 5;
constexpr double DIRECTION_TOLERANCE = 0.01;  // degrees

// The connection starts and cuts of the run being read.
struct RunState {
    std::vector<std::int64_t> connectionStarts;
    int cuts = 0;
};

bool read_mark(std::istringstream& words, bool label, StrokeMark& mark) {
    mark.label = label;
    words >> mark.pen >> mark.x1 >> mark.y1 >> mark.x2 >> mark.y2;
    if (label)
        words >> mark.code;
    words >> mark.byte;
    if (label)
        words >> mark.direction;
    else
        words >> mark.line;
    std::string rest;
    return !words.fail() && !(words >> rest);
}

void place_mark(StrokeMark& mark, int run, const RunState& state) {
    mark.run = run;
    mark.connection = 0;
    for (std::size_t k = 0; k < state.connectionStarts.size(); ++k)
        if (state.connectionStarts[k] <= mark.byte)
            mark.connection = static_cast<int>(k + 1);
    // A mark after a cut was made by a byte after it: those before were lost.
    mark.cutsBefore = state.cuts;
}

// One line; false with `why` when it cannot be read.
bool read_line(const std::string& line, StrokeFile& file, RunState& state, std::string& why) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "vplotter-strokes") {
        int version = 0;
        words >> version;
        if (version != 1) {
            why = "not a stroke file of version 1";
            return false;
        }
        file.runs++;
        file.ended = false;
        state = RunState();
        return true;
    }
    if (file.runs == 0) {
        why = "no \"vplotter-strokes 1\" line before it";
        return false;
    }
    if (kind == "stroke" || kind == "label") {
        StrokeMark mark;
        if (!read_mark(words, kind == "label", mark)) {
            why = "a " + kind + " line needs " +
                  (kind == "label" ? "PEN X Y WIDTH HEIGHT CODE BYTE DIRECTION"
                                   : "PEN X1 Y1 X2 Y2 BYTE LINE");
            return false;
        }
        place_mark(mark, file.runs, state);
        file.marks.push_back(mark);
        return true;
    }
    if (kind == "connection") {
        std::int64_t byte = 0;
        if (!(words >> byte)) {
            why = "a connection line needs BYTE";
            return false;
        }
        state.connectionStarts.push_back(byte);
        return true;
    }
    if (kind == "power-cut") {
        PowerCut cut;
        cut.run = file.runs;
        if (!(words >> cut.byte >> cut.lost)) {
            why = "a power-cut line needs BYTE LOST";
            return false;
        }
        file.cuts.push_back(cut);
        state.cuts++;
        return true;
    }
    if (kind == "end") {
        file.ended = true;
        return true;
    }
    why = "unknown line";
    return false;
}

bool near(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance;
}

bool same_direction(double a, double b) {
    double turn = std::fmod(std::abs(a - b), 360);
    return std::min(turn, 360 - turn) <= DIRECTION_TOLERANCE;
}

bool same_mark(const StrokeMark& a, const StrokeMark& b, double t) {
    if (a.label != b.label || a.pen != b.pen)
        return false;
    if (a.label)
        return a.code == b.code && same_direction(a.direction, b.direction) &&
               near(a.x1, b.x1, t) && near(a.y1, b.y1, t) && near(a.x2, b.x2, t) &&
               near(a.y2, b.y2, t);
    if (a.line != b.line)
        return false;
    bool forward =
        near(a.x1, b.x1, t) && near(a.y1, b.y1, t) && near(a.x2, b.x2, t) && near(a.y2, b.y2, t);
    bool backward =
        near(a.x1, b.x2, t) && near(a.y1, b.y2, t) && near(a.x2, b.x1, t) && near(a.y2, b.y1, t);
    return forward || backward;
}

bool is_dot(const StrokeMark& m, double t) {
    return !m.label && near(m.x1, m.x2, t) && near(m.y1, m.y2, t);
}

// Marks found by where they lie: a stroke by its middle, a character by
// its corner, in cells so wide that marks within the tolerance are in the
// same cell or the next.
class MarkIndex {
  public:
    MarkIndex(const std::vector<StrokeMark>& marks, double tolerance)
        : marks_(marks), cell_(std::max(4 * tolerance, 1.0)) {
        for (std::size_t i = 0; i < marks.size(); ++i) cells_[key(marks[i], 0, 0)].push_back(i);
    }
    /// Calls `visit` with the index of each mark near `m` until it returns true.
    bool find(const StrokeMark& m, const std::function<bool(std::size_t)>& visit) const {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                auto found = cells_.find(key(m, dx, dy));
                if (found == cells_.end())
                    continue;
                for (std::size_t i : found->second)
                    if (visit(i))
                        return true;
            }
        return false;
    }

  private:
    using Key = std::tuple<bool, int, long long, long long>;
    Key key(const StrokeMark& m, int dx, int dy) const {
        double x = m.label ? m.x1 : (m.x1 + m.x2) / 2;
        double y = m.label ? m.y1 : (m.y1 + m.y2) / 2;
        return {m.label, m.pen, static_cast<long long>(std::floor(x / cell_)) + dx,
                static_cast<long long>(std::floor(y / cell_)) + dy};
    }
    const std::vector<StrokeMark>& marks_;
    double cell_;
    std::map<Key, std::vector<std::size_t>> cells_;
};

// Matches each of `marks` with an unused one of `pool`, once each; those
// left without one go to `unmatched`.
void match_once(const std::vector<StrokeMark>& pool, const MarkIndex& index,
                std::vector<bool>& used, const std::vector<StrokeMark>& marks, double tolerance,
                std::vector<StrokeMark>& unmatched) {
    for (const StrokeMark& m : marks) {
        bool found = index.find(m, [&](std::size_t i) {
            if (used[i] || !same_mark(pool[i], m, tolerance))
                return false;
            used[i] = true;
            return true;
        });
        if (!found)
            unmatched.push_back(m);
    }
}

::testing::AssertionResult none_of(const std::vector<StrokeMark>& marks, const char* what) {
    if (marks.empty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << marks.size() << " " << what << ", the first "
            << std::min(marks.size(), SHOWN_AT_MOST) << ":";
    for (std::size_t i = 0; i < marks.size() && i < SHOWN_AT_MOST; ++i)
        failure << "\n  " << describe_mark(marks[i]);
    return failure;
}

std::string point(double x, double y) {
    std::ostringstream text;
    text << "(" << x << ", " << y << ")";
    return text.str();
}

// Pen 0 left out unless asked for; each stroke from its lower end.
std::vector<StrokeMark> oriented(const std::vector<StrokeMark>& marks, const StrokeMatch& match) {
    const double t = match.tolerance;
    std::vector<StrokeMark> kept;
    for (StrokeMark m : marks) {
        if (m.pen == 0 && !match.keepInkless)
            continue;
        if (!m.label && (m.x2 < m.x1 - t || (near(m.x1, m.x2, t) && m.y2 < m.y1))) {
            std::swap(m.x1, m.x2);
            std::swap(m.y1, m.y2);
        }
        kept.push_back(m);
    }
    return kept;
}

// The ends of the strokes of `marks` that have a length, as dots.
void add_stroke_ends(const std::vector<StrokeMark>& marks, double t,
                     std::vector<StrokeMark>& ends) {
    for (const StrokeMark& m : marks) {
        if (m.label || is_dot(m, t))
            continue;
        StrokeMark end = m;
        end.x2 = end.x1;
        end.y2 = end.y1;
        ends.push_back(end);
        end.x1 = end.x2 = m.x2;
        end.y1 = end.y2 = m.y2;
        ends.push_back(end);
    }
}

// A dot where the same pen has a stroke ending adds no ink, whatever the
// line types.
std::vector<StrokeMark> without_dots_on_lines(const std::vector<StrokeMark>& marks,
                                              const std::vector<StrokeMark>& ends, double t) {
    MarkIndex index(ends, t);
    std::vector<StrokeMark> kept;
    for (const StrokeMark& m : marks) {
        bool onALine = is_dot(m, t) && index.find(m, [&](std::size_t i) {
            return ends[i].pen == m.pen && near(ends[i].x1, m.x1, t) && near(ends[i].y1, m.y1, t);
        });
        if (!onALine)
            kept.push_back(m);
    }
    return kept;
}

}  // namespace

StrokeFile parse_stroke_file(const std::string& text) {
    StrokeFile file;
    RunState state;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            file.error = "line " + std::to_string(number) + ": cut short (no line end)";
            return file;
        }
        std::string why;
        if (!read_line(text.substr(start, end - start), file, state, why)) {
            file.error = "line " + std::to_string(number) + ": " + why + ": \"" +
                         text.substr(start, end - start) + "\"";
            return file;
        }
        start = end + 1;
    }
    return file;
}

StrokeFile read_stroke_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        StrokeFile file;
        file.error = "cannot read " + path;
        return file;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_stroke_file(text.str());
}

std::vector<StrokeMark> marks_of(const StrokeFile& file, int run, int connection) {
    std::vector<StrokeMark> marks;
    for (const StrokeMark& m : file.marks)
        if (m.run == run && (connection <= 0 || m.connection == connection))
            marks.push_back(m);
    return marks;
}

std::vector<StrokeMark> marks_by_bytes(const std::vector<StrokeMark>& marks, std::int64_t after,
                                       std::int64_t upTo) {
    std::vector<StrokeMark> chosen;
    for (const StrokeMark& m : marks)
        if (m.byte > after && m.byte <= upTo)
            chosen.push_back(m);
    return chosen;
}

std::vector<StrokeMark> normalised(const std::vector<StrokeMark>& marks, const StrokeMatch& match) {
    std::vector<StrokeMark> inked = oriented(marks, match);
    if (match.keepInkless)
        return inked;
    std::vector<StrokeMark> ends;
    add_stroke_ends(inked, match.tolerance, ends);
    return without_dots_on_lines(inked, ends, match.tolerance);
}

StrokeComparison compare_strokes(const std::vector<StrokeMark>& whole,
                                 const std::vector<std::vector<StrokeMark>>& parts,
                                 const StrokeMatch& match) {
    const double t = match.tolerance;
    // A pen drop on a line counts as none wherever the line was drawn.
    std::vector<StrokeMark> pool = oriented(whole, match);
    std::vector<std::vector<StrokeMark>> drawn;
    std::vector<StrokeMark> ends;
    add_stroke_ends(pool, t, ends);
    for (const std::vector<StrokeMark>& part : parts) {
        drawn.push_back(oriented(part, match));
        add_stroke_ends(drawn.back(), t, ends);
    }
    if (!match.keepInkless) {
        pool = without_dots_on_lines(pool, ends, t);
        for (std::vector<StrokeMark>& part : drawn) part = without_dots_on_lines(part, ends, t);
    }

    StrokeComparison result;
    MarkIndex index(pool, t);
    std::vector<bool> used(pool.size(), false);
    std::vector<StrokeMark> extra;
    for (const std::vector<StrokeMark>& part : drawn) match_once(pool, index, used, part, t, extra);
    for (const StrokeMark& m : extra) {
        bool drawnWhole = index.find(m, [&](std::size_t i) { return same_mark(pool[i], m, t); });
        (drawnWhole ? result.twice : result.foreign).push_back(m);
    }
    for (std::size_t i = 0; i < pool.size(); ++i)
        if (!used[i])
            result.missing.push_back(pool[i]);
    return result;
}

::testing::AssertionResult parts_draw_the_whole(const StrokeComparison& c) {
    ::testing::AssertionResult missing = none_of(c.missing, "marks of the whole drawing missing");
    if (!missing)
        return missing;
    return none_of(c.foreign, "marks that the whole drawing has not");
}

::testing::AssertionResult nothing_drawn_twice(const StrokeComparison& c) {
    return none_of(c.twice, "marks drawn twice");
}

::testing::AssertionResult twice_only_among(const StrokeComparison& c,
                                            const std::vector<StrokeMark>& allowed,
                                            const StrokeMatch& match) {
    std::vector<StrokeMark> pool = normalised(allowed, match);
    MarkIndex index(pool, match.tolerance);
    std::vector<bool> used(pool.size(), false);
    std::vector<StrokeMark> beyond;
    match_once(pool, index, used, c.twice, match.tolerance, beyond);
    return none_of(beyond, "marks drawn twice that may not be");
}

std::string describe_mark(const StrokeMark& m) {
    std::ostringstream text;
    if (m.label) {
        char shown = m.code > ' ' && m.code < 127 ? static_cast<char>(m.code) : '?';
        text << "character '" << shown << "' (" << m.code << ") of pen " << m.pen << " at "
             << point(m.x1, m.y1) << ", " << m.x2 << " by " << m.y2;
        if (m.direction != 0)
            text << ", turned " << m.direction << " degrees";
    } else {
        text << "stroke of pen " << m.pen << " from " << point(m.x1, m.y1) << " to "
             << point(m.x2, m.y2);
        if (m.line != "solid")
            text << " in line type " << m.line;
    }
    text << ", byte " << m.byte << " of run " << m.run << ", sender " << m.connection;
    if (m.cutsBefore > 0)
        text << ", after " << m.cutsBefore << " power cut(s)";
    return text.str();
}

}  // namespace penspool::e2e
