#include "resume/byte_map.h"

#include <algorithm>

namespace penspool {

namespace {

void add_run(ByteMap& map, LineRun run) {
    if (run.count <= 0)
        return;
    run.lineStart = map.lineBytes;
    map.lineBytes += run.count;
    if (!run.inserted && !map.runs.empty()) {
        LineRun& last = map.runs.back();
        if (!last.inserted && last.fileOffset + last.count == run.fileOffset) {
            last.count += run.count;
            return;
        }
    }
    map.runs.push_back(run);
}

// The run that holds line byte `lineCount - 1`, the last one counted; null
// when nothing is counted or mapped.
const LineRun* last_counted(const ByteMap& map, std::int64_t lineCount) {
    if (lineCount <= 0 || map.runs.empty())
        return nullptr;
    lineCount = std::min(lineCount, map.lineBytes);
    auto after = std::upper_bound(
        map.runs.begin(), map.runs.end(), lineCount - 1,
        [](std::int64_t line, const LineRun& run) { return line < run.lineStart; });
    return &*(after - 1);
}

std::int64_t file_offset(const ByteMap& map, std::int64_t lineCount, bool roundUp) {
    const LineRun* run = last_counted(map, lineCount);
    if (run == nullptr)
        return map.runs.empty() ? 0 : map.runs.front().fileOffset;
    if (run->inserted)
        return run->fileOffset + (roundUp ? run->replaced : 0);
    std::int64_t within = std::min(lineCount, map.lineBytes) - run->lineStart;
    return run->fileOffset + within;
}

}  // namespace

void start_byte_map(ByteMap& map) {
    map = ByteMap();
}

void map_file_bytes(ByteMap& map, std::int64_t fileOffset, std::int64_t count) {
    add_run(map, {0, count, fileOffset, 0, false});
}

void map_inserted_bytes(ByteMap& map, std::int64_t fileOffset, std::int64_t count,
                        std::int64_t replaced) {
    add_run(map, {0, count, fileOffset, std::max<std::int64_t>(replaced, 0), true});
}

std::int64_t file_offset_at_most(const ByteMap& map, std::int64_t lineCount) {
    return file_offset(map, lineCount, false);
}

std::int64_t file_offset_at_least(const ByteMap& map, std::int64_t lineCount) {
    return file_offset(map, lineCount, true);
}

}  // namespace penspool
