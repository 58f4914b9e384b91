#include "stroke_log.h"

#include <cinttypes>
#include <cstdio>

namespace penspool::vplotter {
namespace {

std::string line_type(const LineType& line) {
    if (line.solid)
        return "solid";
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g", line.pattern, line.length);
    return text;
}

}  // namespace

std::string stroke_log_header() {
    return "vplotter-strokes 1\n";
}

std::string stroke_log_line(const StrokeLogEntry& e) {
    char text[200];
    const PenMark& m = e.mark;
    switch (e.kind) {
        case LogEntryKind::CONNECTION:
            std::snprintf(text, sizeof text, "connection %" PRId64 "\n", e.byte);
            break;
        case LogEntryKind::POWER_CUT:
            std::snprintf(text, sizeof text, "power-cut %" PRId64 " %" PRId64 "\n", e.byte, e.lost);
            break;
        case LogEntryKind::MARK:
            if (m.kind == MarkKind::STROKE)
                std::snprintf(text, sizeof text, "stroke %d %.3f %.3f %.3f %.3f %" PRId64 " %s\n",
                              m.pen, m.a.x, m.a.y, m.b.x, m.b.y, e.byte, line_type(m.line).c_str());
            else
                std::snprintf(text, sizeof text,
                              "label %d %.3f %.3f %.3f %.3f %d %" PRId64 " %.3f\n", m.pen, m.a.x,
                              m.a.y, m.b.x, m.b.y, m.code, e.byte, m.direction + 0.0);
            break;
    }
    return text;
}

std::string stroke_log_end() {
    return "end\n";
}

}  // namespace penspool::vplotter
