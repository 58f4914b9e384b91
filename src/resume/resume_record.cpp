#include "resume/resume_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace penspool {

namespace {

constexpr std::string_view FIRST_LINE = "penspool-resume ";
// No record comes near this; anything longer is not one.
constexpr std::size_t LONGEST_RECORD = 64 * 1024;

// --- Values ---

void put_number(std::string& out, double value) {
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void put_integer(std::string& out, std::int64_t value) {
    out += std::to_string(value);
}

void put_numbers(std::string& out, const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        put_number(out, values[i]);
    }
}

bool take_number(std::string_view text, double& value) {
    if (text.empty() || text.front() == '+')
        return false;
    double v = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool take_integer(std::string_view text, std::int64_t& value, std::int64_t low, std::int64_t high) {
    if (text.empty() || text.front() == '+')
        return false;
    std::int64_t v = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    value = v;
    return true;
}

template <typename Integer>
bool take_integer_as(std::string_view text, Integer& value) {
    std::int64_t v = 0;
    if (!take_integer(text, v, std::numeric_limits<Integer>::min(),
                      std::numeric_limits<Integer>::max()))
        return false;
    value = static_cast<Integer>(v);
    return true;
}

// Splits on "," into exactly `count` parts.
bool split_parts(std::string_view text, std::string_view* parts, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t comma = text.find(',');
        if ((comma == std::string_view::npos) != (i + 1 == count))
            return false;
        parts[i] = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

bool take_numbers(std::string_view text, double* values, std::size_t count) {
    std::vector<std::string_view> parts(count);
    if (!split_parts(text, parts.data(), count))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!take_number(parts[i], values[i]))
            return false;
    return true;
}

bool take_flag(std::string_view text, bool& value) {
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

void put_flag(std::string& out, bool value) {
    out += value ? '1' : '0';
}

bool needs_escape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%';
}

void put_text(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        if (needs_escape(c)) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool take_text(std::string_view text, std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            if (needs_escape(c))
                return false;
            out += static_cast<char>(c);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0 || !needs_escape(static_cast<unsigned char>(high * 16 + low)))
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    value = std::move(out);
    return true;
}

bool is_digest(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// --- Keys ---

struct Key {
    const char* name;
    void (*put)(std::string& out, const ResumeRecord& r);
    bool (*take)(std::string_view value, ResumeRecord& r);
};

const Key KEYS[] = {
    {"path", [](std::string& o, const ResumeRecord& r) { put_text(o, r.path); },
     [](std::string_view v, ResumeRecord& r) { return take_text(v, r.path) && !r.path.empty(); }},
    {"device", [](std::string& o, const ResumeRecord& r) { put_text(o, r.device); },
     [](std::string_view v, ResumeRecord& r) {
         return take_text(v, r.device) && !r.device.empty();
     }},
    {"size", [](std::string& o, const ResumeRecord& r) { put_integer(o, r.size); },
     [](std::string_view v, ResumeRecord& r) {
         return take_integer(v, r.size, 0, std::numeric_limits<std::int64_t>::max());
     }},
    {"modified",
     [](std::string& o, const ResumeRecord& r) {
         put_integer(o, r.modifiedSeconds);
         o += ',';
         put_integer(o, r.modifiedNanoseconds);
     },
     [](std::string_view v, ResumeRecord& r) {
         std::string_view parts[2];
         return split_parts(v, parts, 2) &&
                take_integer(parts[0], r.modifiedSeconds, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()) &&
                take_integer(parts[1], r.modifiedNanoseconds, 0, 999999999);
     }},
    {"inode", [](std::string& o, const ResumeRecord& r) { o += std::to_string(r.inode); },
     [](std::string_view v, ResumeRecord& r) {
         if (v.empty() || v.front() == '+' || v.front() == '-')
             return false;
         auto result = std::from_chars(v.data(), v.data() + v.size(), r.inode);
         return result.ec == std::errc() && result.ptr == v.data() + v.size();
     }},
    {"sha256", [](std::string& o, const ResumeRecord& r) { o += r.sha256; },
     [](std::string_view v, ResumeRecord& r) {
         r.sha256 = std::string(v);
         return is_digest(v);
     }},
    {"language", [](std::string& o, const ResumeRecord& r) { o += r.hpgl ? "hpgl" : "other"; },
     [](std::string_view v, ResumeRecord& r) {
         r.hpgl = v == "hpgl";
         return v == "hpgl" || v == "other";
     }},
    {"drawn", [](std::string& o, const ResumeRecord& r) { put_integer(o, r.drawnTo); },
     [](std::string_view v, ResumeRecord& r) {
         return take_integer(v, r.drawnTo, 0, std::numeric_limits<std::int64_t>::max());
     }},
    {"sent", [](std::string& o, const ResumeRecord& r) { put_integer(o, r.sentTo); },
     [](std::string_view v, ResumeRecord& r) {
         return take_integer(v, r.sentTo, 0, std::numeric_limits<std::int64_t>::max());
     }},
    {"copy", [](std::string& o, const ResumeRecord& r) { put_integer(o, r.copy); },
     [](std::string_view v, ResumeRecord& r) { return take_integer_as(v, r.copy) && r.copy > 0; }},
    {"frame", [](std::string& o, const ResumeRecord& r) { put_integer(o, r.frame); },
     [](std::string_view v, ResumeRecord& r) {
         return take_integer_as(v, r.frame) && r.frame > 0;
     }},
    {"directive-scale",
     [](std::string& o, const ResumeRecord& r) { put_text(o, r.directiveScale); },
     [](std::string_view v, ResumeRecord& r) { return take_text(v, r.directiveScale); }},
    {"pen", [](std::string& o, const ResumeRecord& r) { put_integer(o, r.state.pen); },
     [](std::string_view v, ResumeRecord& r) {
         std::int64_t pen = 0;
         bool ok = take_integer(v, pen, 0, MOST_PEN);
         r.state.pen = static_cast<std::int16_t>(pen);
         return ok;
     }},
    {"pen-down", [](std::string& o, const ResumeRecord& r) { put_flag(o, r.state.penDown); },
     [](std::string_view v, ResumeRecord& r) { return take_flag(v, r.state.penDown); }},
    {"position",
     [](std::string& o, const ResumeRecord& r) {
         double p[2] = {r.state.position.x, r.state.position.y};
         put_numbers(o, p, 2);
     },
     [](std::string_view v, ResumeRecord& r) {
         double p[2];
         bool ok = take_numbers(v, p, 2);
         r.state.position = {p[0], p[1]};
         return ok;
     }},
    {"relative", [](std::string& o, const ResumeRecord& r) { put_flag(o, r.state.relative); },
     [](std::string_view v, ResumeRecord& r) { return take_flag(v, r.state.relative); }},
    {"ip",
     [](std::string& o, const ResumeRecord& r) {
         double p[4] = {r.state.p1.x, r.state.p1.y, r.state.p2.x, r.state.p2.y};
         put_numbers(o, p, 4);
     },
     [](std::string_view v, ResumeRecord& r) {
         double p[4];
         bool ok = take_numbers(v, p, 4);
         r.state.p1 = {p[0], p[1]};
         r.state.p2 = {p[2], p[3]};
         return ok;
     }},
    {"scale",
     [](std::string& o, const ResumeRecord& r) {
         if (!r.state.scaling) {
             o += "off";
             return;
         }
         put_numbers(o, r.state.scale, 4);
         o += ',';
         put_integer(o, r.state.scaleType);
     },
     [](std::string_view v, ResumeRecord& r) {
         r.state.scaling = v != "off";
         if (!r.state.scaling)
             return true;
         std::string_view parts[5];
         if (!split_parts(v, parts, 5))
             return false;
         for (std::size_t i = 0; i < 4; ++i)
             if (!take_number(parts[i], r.state.scale[i]))
                 return false;
         return take_integer_as(parts[4], r.state.scaleType);
     }},
    {"window",
     [](std::string& o, const ResumeRecord& r) {
         if (!r.state.windowSet) {
             o += "off";
             return;
         }
         o += r.state.windowInUserUnits ? "user," : "plotter,";
         put_numbers(o, r.state.window, 4);
     },
     [](std::string_view v, ResumeRecord& r) {
         r.state.windowSet = v != "off";
         if (!r.state.windowSet)
             return true;
         std::size_t comma = v.find(',');
         std::string_view units = v.substr(0, comma);
         if (comma == std::string_view::npos || (units != "user" && units != "plotter"))
             return false;
         r.state.windowInUserUnits = units == "user";
         return take_numbers(v.substr(comma + 1), r.state.window, 4);
     }},
    {"rotation", [](std::string& o, const ResumeRecord& r) { put_number(o, r.state.rotation); },
     [](std::string_view v, ResumeRecord& r) { return take_number(v, r.state.rotation); }},
    {"pen-width", [](std::string& o, const ResumeRecord& r) { put_number(o, r.state.penWidth); },
     [](std::string_view v, ResumeRecord& r) { return take_number(v, r.state.penWidth); }},
    {"velocity",
     [](std::string& o, const ResumeRecord& r) {
         bool first = true;
         for (std::size_t pen = 0; pen < r.state.velocity.size(); ++pen) {
             if (r.state.velocity[pen] == 0)
                 continue;
             if (!first)
                 o += ',';
             first = false;
             put_integer(o, static_cast<std::int64_t>(pen));
             o += ':';
             put_number(o, r.state.velocity[pen]);
         }
     },
     [](std::string_view v, ResumeRecord& r) {
         r.state.velocity.fill(0);
         while (!v.empty()) {
             std::size_t comma = v.find(',');
             std::string_view entry = v.substr(0, comma);
             std::size_t colon = entry.find(':');
             std::int64_t pen = 0;
             double value = 0;
             if (colon == std::string_view::npos ||
                 !take_integer(entry.substr(0, colon), pen, 0, MOST_PEN) ||
                 !take_number(entry.substr(colon + 1), value) || !(value > 0) ||
                 r.state.velocity[static_cast<std::size_t>(pen)] != 0)
                 return false;
             r.state.velocity[static_cast<std::size_t>(pen)] = value;
             if (comma == std::string_view::npos)
                 break;
             v = v.substr(comma + 1);
             if (v.empty())
                 return false;
         }
         return true;
     }},
    {"line-type",
     [](std::string& o, const ResumeRecord& r) {
         if (!r.state.lineTypeSet) {
             o += "solid";
             return;
         }
         put_integer(o, r.state.lineType);
         o += ',';
         put_number(o, r.state.lineTypeLength);
     },
     [](std::string_view v, ResumeRecord& r) {
         r.state.lineTypeSet = v != "solid";
         if (!r.state.lineTypeSet)
             return true;
         std::string_view parts[2];
         return split_parts(v, parts, 2) && take_integer_as(parts[0], r.state.lineType) &&
                take_number(parts[1], r.state.lineTypeLength);
     }},
    {"fill",
     [](std::string& o, const ResumeRecord& r) {
         put_integer(o, r.state.fillType);
         o += ',';
         double p[2] = {r.state.fillSpacing, r.state.fillAngle};
         put_numbers(o, p, 2);
     },
     [](std::string_view v, ResumeRecord& r) {
         std::string_view parts[3];
         return split_parts(v, parts, 3) && take_integer_as(parts[0], r.state.fillType) &&
                take_number(parts[1], r.state.fillSpacing) &&
                take_number(parts[2], r.state.fillAngle);
     }},
    {"label-size",
     [](std::string& o, const ResumeRecord& r) {
         o += r.state.relativeSize ? "relative," : "absolute,";
         double p[4] = {r.state.relativeWidth, r.state.relativeHeight, r.state.charWidth,
                        r.state.charHeight};
         put_numbers(o, p, 4);
     },
     [](std::string_view v, ResumeRecord& r) {
         std::size_t comma = v.find(',');
         std::string_view kind = v.substr(0, comma);
         if (comma == std::string_view::npos || (kind != "relative" && kind != "absolute"))
             return false;
         r.state.relativeSize = kind == "relative";
         double p[4];
         if (!take_numbers(v.substr(comma + 1), p, 4))
             return false;
         r.state.relativeWidth = p[0];
         r.state.relativeHeight = p[1];
         r.state.charWidth = p[2];
         r.state.charHeight = p[3];
         return true;
     }},
    {"direction",
     [](std::string& o, const ResumeRecord& r) {
         double p[2] = {r.state.directionRun, r.state.directionRise};
         put_numbers(o, p, 2);
     },
     [](std::string_view v, ResumeRecord& r) {
         double p[2];
         bool ok = take_numbers(v, p, 2);
         r.state.directionRun = p[0];
         r.state.directionRise = p[1];
         return ok;
     }},
    {"label-terminator",
     [](std::string& o, const ResumeRecord& r) { put_integer(o, r.state.labelTerminator); },
     [](std::string_view v, ResumeRecord& r) {
         return take_integer_as(v, r.state.labelTerminator);
     }},
};

constexpr std::size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

}  // namespace

std::string format_resume_record(const ResumeRecord& record) {
    std::string out(FIRST_LINE);
    put_integer(out, RESUME_RECORD_VERSION);
    out += '\n';
    for (const Key& key : KEYS) {
        out += key.name;
        out += '=';
        key.put(out, record);
        out += '\n';
    }
    return out;
}

bool parse_resume_record(std::string_view text, ResumeRecord& record) {
    if (text.size() > LONGEST_RECORD || text.substr(0, FIRST_LINE.size()) != FIRST_LINE)
        return false;
    std::size_t end = text.find('\n');
    std::int64_t version = 0;
    if (end == std::string_view::npos ||
        !take_integer(text.substr(FIRST_LINE.size(), end - FIRST_LINE.size()), version, 1,
                      RESUME_RECORD_VERSION))
        return false;
    text.remove_prefix(end + 1);
    ResumeRecord read;
    bool seen[KEY_COUNT] = {};
    while (!text.empty()) {
        end = text.find('\n');
        if (end == std::string_view::npos)
            return false;  // the last line is cut off
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return false;
        std::string_view name = line.substr(0, equals);
        std::size_t k = 0;
        while (k < KEY_COUNT && name != KEYS[k].name) ++k;
        if (k == KEY_COUNT || seen[k] || !KEYS[k].take(line.substr(equals + 1), read))
            return false;
        seen[k] = true;
    }
    for (bool s : seen)
        if (!s)
            return false;
    if (read.drawnTo > read.sentTo || read.sentTo > read.size)
        return false;
    record = std::move(read);
    return true;
}

}  // namespace penspool
