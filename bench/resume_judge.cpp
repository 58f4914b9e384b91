// The judge of bench/run's resume scenario: where a stopped file goes on, and
// what the plotter's pen drew in the stopped run and the resumed one against
// the drawing sent whole.
//
// usage: resume_judge [--every-mark] FILE DRAWN [WHOLE.strokes PARTS.strokes]
//
// FILE is the plot file, DRAWN the record's L (the offset the resumed run goes
// on from, answered "from what was surely drawn"), WHOLE.strokes the plotter's
// stroke file of the file sent whole, PARTS.strokes that of the stopped run
// with the resumed run appended. Prints one line of JSON:
//
//   {"go_on_from": N, "missing": N, "twice": N, "foreign": N, "parts_error": ""}
//
// go_on_from is the first file byte the resumed run sends after its lead-in;
// without the stroke files it is all that is printed. missing, twice and
// foreign count marks (tests/e2e/harness/strokes.h). The
// stopped run's marks of its very last byte are left out: a stop inside a
// number leaves the plotter an instruction cut short, which the end of its
// line carries out. With --every-mark every mark counts: the stopped run's
// plotter carried nothing out after its last byte (Q with the buffer query
// threw the instruction cut short away, or the plotter lost its power). Status 2 when an argument
// or a file cannot be read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/strokes.h"
#include "resume/resume_point.h"

namespace {

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace penspool;
    using namespace penspool::e2e;
    const bool everyMark = argc > 1 && std::string(argv[1]) == "--every-mark";
    if (everyMark) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 5) {
        std::fputs("usage: resume_judge [--every-mark] FILE DRAWN [WHOLE.strokes PARTS.strokes]\n",
                   stderr);
        return 2;
    }
    char* end = nullptr;
    const long long drawn = std::strtoll(argv[2], &end, 10);
    ResumePoint point;
    if (*end != '\0' || drawn < 0 || !find_resume_point_in_file(argv[1], drawn, {}, point)) {
        std::fprintf(stderr, "resume_judge: no resume point in %s at %s\n", argv[1], argv[2]);
        return 2;
    }
    if (argc == 3) {
        std::printf("{\"go_on_from\": %lld}\n", static_cast<long long>(point.goOnFrom));
        return 0;
    }
    StrokeFile whole = read_stroke_file(argv[3]);
    StrokeFile parts = read_stroke_file(argv[4]);
    if (!whole.error.empty()) {
        std::fprintf(stderr, "resume_judge: %s: %s\n", argv[3], whole.error.c_str());
        return 2;
    }
    std::vector<StrokeMark> stopped = marks_of(parts, 1);
    std::int64_t lastByte = 0;
    for (const StrokeMark& mark : stopped) lastByte = std::max(lastByte, mark.byte);
    StrokeComparison c = compare_strokes(
        marks_of(whole, 1),
        {everyMark ? stopped : marks_by_bytes(stopped, 0, lastByte - 1), marks_of(parts, 2)});
    std::printf(
        "{\"go_on_from\": %lld, \"missing\": %zu, \"twice\": %zu, \"foreign\": %zu, "
        "\"parts_error\": %s}\n",
        static_cast<long long>(point.goOnFrom), c.missing.size(), c.twice.size(), c.foreign.size(),
        json_text(parts.error).c_str());
    return 0;
}
