#include "resume/resume_point.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "support/files.h"

namespace penspool {

namespace {

constexpr std::uint8_t ETX = 0x03;
constexpr double PLOTTER_UNITS_PER_CM = 400;
constexpr double PLOTTER_UNITS_PER_MM = 40;
constexpr double DEFAULT_PEN_WIDTH = 0.3 * PLOTTER_UNITS_PER_MM;

constexpr std::uint16_t code(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) << 8 |
                                      static_cast<std::uint8_t>(b));
}

bool takes_pairs(std::uint16_t m) {
    return m == code('P', 'A') || m == code('P', 'R') || m == code('P', 'U') || m == code('P', 'D');
}

bool is_separator(std::uint8_t b) {
    return b == ',' || b == ' ' || b == '\t' || b == '\r' || b == '\n';
}

// A number as HP-GL takes it: no exponent, at most six decimals, no
// trailing zeros.
void put_number(std::string& out, double value) {
    value = std::round(value * 1e6) / 1e6;
    if (value == 0)
        value = 0;  // no "-0"
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    out.append(text, result.ptr);
}

void put_instruction(std::string& out, const char* mnemonic, const double* values,
                     std::size_t count) {
    out += mnemonic;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        put_number(out, values[i]);
    }
    out += ';';
}

// The velocity most pens have for all of them, then the pens that differ.
// A pen left at the plotter's own speed among pens with a VS cannot be
// given back that speed alone, and keeps the common one.
void put_velocities(std::string& out, const PlotterState& s) {
    const auto& v = s.velocity;
    double common = 0;
    std::size_t most = 0;
    for (double candidate : v) {
        auto count = static_cast<std::size_t>(std::count(v.begin(), v.end(), candidate));
        if (count > most) {
            most = count;
            common = candidate;
        }
    }
    if (common > 0)
        put_instruction(out, "VS", &common, 1);
    for (std::size_t pen = 1; pen < v.size(); ++pen) {
        if (v[pen] > 0 && v[pen] != common) {
            double values[2] = {v[pen], static_cast<double>(pen)};
            put_instruction(out, "VS", values, 2);
        }
    }
}

// A polygon the plotter holds is drawn by the FP and EP after it, which a
// plotter resumed past its PM0 could not draw: it is held from PM0 until an
// instruction after those (or after IN or DF, which forget it).
void follow_polygon(PointSearch& s, const HpglReader& r) {
    if (r.polygonMode) {
        s.polygonHeld = true;
        s.polygonDrawn = false;
        return;
    }
    if (!s.polygonHeld || r.mnemonic == 0 || r.instructionStart == s.polygonFollowed)
        return;
    s.polygonFollowed = r.instructionStart;
    if (r.mnemonic == code('F', 'P') || r.mnemonic == code('E', 'P'))
        s.polygonDrawn = true;
    else if (s.polygonDrawn || r.polygonCount == 0)
        s.polygonHeld = false;
}

// Whether the reader, just after the byte at `at`, is at a point.
bool point_after(const HpglReader& r, std::int64_t at, std::uint8_t byte, PointSearch& s) {
    if (r.escape != EscapeState::NONE || r.polygonMode || s.polygonHeld ||
        r.summary.language == PlotLanguage::NOT_HPGL)
        return false;
    if (r.place == HpglPlace::GROUND) {
        s.readTo = s.goOnFrom = at + 1;
        s.mnemonic = 0;
        s.command = s.begun + 1;
        s.skipping = false;
        return true;
    }
    if (r.place == HpglPlace::FIRST_LETTER && r.instructionStart == at) {
        s.readTo = at + 1;
        s.goOnFrom = at;
        s.mnemonic = 0;
        s.command = s.begun;
        s.skipping = false;
        return true;
    }
    if (r.place != HpglPlace::PARAMETERS || !takes_pairs(r.mnemonic))
        return false;
    if (s.pairInstruction != r.instructionStart) {
        s.pairInstruction = r.instructionStart;
        s.pairs = 0;
    }
    if (r.pairsDone == s.pairs)
        return false;
    s.pairs = r.pairsDone;
    bool sign = byte == '+' || byte == '-';
    s.readTo = at + 1;
    s.goOnFrom = sign ? at : at + 1;
    s.mnemonic = r.mnemonic;
    s.command = s.begun;
    s.skipping = !sign;
    return true;
}

// Whether `byte`, the file's byte at `at` past those searched, is one of
// the separators after the point's pair, which belong to no pair; then the
// point goes on after it.
bool passes_separator(PointSearch& search, std::int64_t at, std::uint8_t byte) {
    if (!search.skipping || search.goOnFrom != at || !is_separator(byte))
        return false;
    search.goOnFrom = at + 1;
    return true;
}

// The point `search` found in a file of `language`, with the plotter's
// `state` after its first search.readTo bytes.
ResumePoint resume_point_of(const PointSearch& search, PlotLanguage language,
                            const PlotterState& state) {
    ResumePoint point;
    point.language = language;
    if (language != PlotLanguage::HPGL)
        return point;
    point.readTo = search.readTo;
    point.goOnFrom = search.goOnFrom;
    point.command = search.command;
    if (search.mnemonic != 0) {
        point.repeat += static_cast<char>(search.mnemonic >> 8);
        point.repeat += static_cast<char>(search.mnemonic & 0xFF);
    }
    point.state = state;
    return point;
}

}  // namespace

PlotterState plotter_state_of(const HpglReader& r) {
    PlotterState s;
    s.pen = r.pen;
    s.penDown = r.penDown;
    s.position = r.position;
    s.relative = r.relative;
    s.p1 = r.p1;
    s.p2 = r.p2;
    s.scaling = r.scaling;
    std::copy(r.userBox, r.userBox + 4, s.scale);
    s.scaleType = r.scaleType;
    s.windowSet = r.windowSet;
    s.windowInUserUnits = r.windowInUserUnits;
    std::copy(r.window, r.window + 4, s.window);
    s.rotation = r.rotation;
    s.penWidth = r.penWidth;
    s.velocity = r.velocity;
    s.lineTypeSet = r.lineTypeSet;
    s.lineType = r.lineType;
    s.lineTypeLength = r.lineTypeLength;
    s.fillType = r.fillType;
    s.fillSpacing = r.fillSpacing;
    s.fillAngle = r.fillAngle;
    s.relativeSize = r.relativeSize;
    s.relativeWidth = r.relativeWidth;
    s.relativeHeight = r.relativeHeight;
    s.charWidth = r.charWidth;
    s.charHeight = r.charHeight;
    s.directionRun = r.directionRun;
    s.directionRise = r.directionRise;
    s.labelTerminator = r.labelTerminator;
    return s;
}

void search_resume_point(PointSearch& search, HpglReader& reader, std::int64_t at,
                         std::uint8_t byte) {
    if (search.skipping && search.goOnFrom == at && is_separator(byte))
        search.goOnFrom = at + 1;
    else
        search.skipping = false;
    feed_hpgl_reader(reader, &byte, 1, nullptr);
    if (reader.place == HpglPlace::FIRST_LETTER && reader.instructionStart == at)
        search.begun++;
    follow_polygon(search, reader);
    point_after(reader, at, byte, search);
}

ResumePoint find_resume_point(const std::uint8_t* bytes, std::size_t size, std::int64_t drawnTo,
                              const ReaderSetup& setup) {
    auto reader = std::make_unique<HpglReader>();
    start_hpgl_reader(*reader, setup);
    const auto end = static_cast<std::int64_t>(size);
    drawnTo = std::clamp<std::int64_t>(drawnTo, 0, end);
    PointSearch search;
    std::int64_t at = 0;
    for (; at < drawnTo; ++at) search_resume_point(search, *reader, at, bytes[at]);
    for (; at < end && passes_separator(search, at, bytes[at]); ++at) {
    }
    // A file cut before its first instruction is decided by what follows.
    for (at = drawnTo; reader->summary.language == PlotLanguage::UNDECIDED && at < end; ++at)
        feed_hpgl_reader(*reader, bytes + at, 1, nullptr);
    if (reader->summary.language == PlotLanguage::UNDECIDED)
        finish_hpgl_reader(*reader, nullptr);
    const PlotLanguage language = reader->summary.language;
    if (language != PlotLanguage::HPGL)
        return resume_point_of(search, language, {});
    // The state at the point itself, read again from the start.
    start_hpgl_reader(*reader, setup);
    feed_hpgl_reader(*reader, bytes, static_cast<std::size_t>(search.readTo), nullptr);
    return resume_point_of(search, language, plotter_state_of(*reader));
}

bool find_resume_point_in_file(const std::string& path, std::int64_t drawnTo,
                               const ReaderSetup& setup, ResumePoint& point) {
    int fd = open_for_reading(path.c_str());
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> bytes;
    unsigned char piece[64 * 1024];
    int got;
    while ((got = read_bytes(fd, piece, sizeof piece)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    close_file(fd);
    if (got < 0)
        return false;
    point = find_resume_point(bytes.data(), bytes.size(), drawnTo, setup);
    return true;
}

std::string resume_prelude(const PlotterState& s, const ReaderSetup& setup) {
    std::string out = "IN;";
    if (s.rotation != 0)
        put_instruction(out, "RO", &s.rotation, 1);
    if (s.p1.x != setup.defaultP1.x || s.p1.y != setup.defaultP1.y || s.p2.x != setup.defaultP2.x ||
        s.p2.y != setup.defaultP2.y) {
        double p[4] = {s.p1.x, s.p1.y, s.p2.x, s.p2.y};
        put_instruction(out, "IP", p, 4);
    }
    if (s.windowSet && !s.windowInUserUnits)
        put_instruction(out, "IW", s.window, 4);
    if (s.pen != 0) {
        double pen = s.pen;
        put_instruction(out, "SP", &pen, 1);
    }
    double at[2] = {std::round(s.position.x), std::round(s.position.y)};
    out += "PU;";
    put_instruction(out, "PA", at, 2);
    if (s.scaling) {
        double box[5] = {s.scale[0], s.scale[1], s.scale[2], s.scale[3],
                         static_cast<double>(s.scaleType)};
        put_instruction(out, "SC", box, s.scaleType != 0 ? 5 : 4);
    }
    if (s.windowSet && s.windowInUserUnits)
        put_instruction(out, "IW", s.window, 4);
    put_velocities(out, s);
    if (s.lineTypeSet) {
        double lt[2] = {static_cast<double>(s.lineType), s.lineTypeLength};
        put_instruction(out, "LT", lt, s.lineTypeLength != 4 ? 2 : 1);
    }
    if (s.penWidth != DEFAULT_PEN_WIDTH) {
        double mm = s.penWidth / PLOTTER_UNITS_PER_MM;
        put_instruction(out, "PW", &mm, 1);
    }
    if (s.fillType != 1 || s.fillSpacing != 0 || s.fillAngle != 0) {
        double ft[3] = {static_cast<double>(s.fillType), s.fillSpacing, s.fillAngle};
        put_instruction(out, "FT", ft, 3);
    }
    if (!s.relativeSize) {
        double si[2] = {s.charWidth / PLOTTER_UNITS_PER_CM, s.charHeight / PLOTTER_UNITS_PER_CM};
        put_instruction(out, "SI", si, 2);
    } else if (s.relativeWidth != 0.75 || s.relativeHeight != 1.5) {
        double sr[2] = {s.relativeWidth, s.relativeHeight};
        put_instruction(out, "SR", sr, 2);
    }
    if (s.directionRun != 1 || s.directionRise != 0) {
        double di[2] = {s.directionRun, s.directionRise};
        put_instruction(out, "DI", di, 2);
    }
    if (s.labelTerminator != ETX) {
        out += "DT";
        out += static_cast<char>(s.labelTerminator);
        out += ';';
    }
    if (s.relative)
        out += "PR;";
    if (s.penDown)
        out += "PD;";
    return out;
}

std::string resume_lead_in(const ResumePoint& point, const ReaderSetup& setup) {
    return resume_prelude(point.state, setup) + point.repeat;
}

}  // namespace penspool
