// The map from the bytes on the line back to the plot file's own bytes. The
// line does not carry the file as it is: the plot-origin directive goes out
// as other instructions, frames are separated by added bytes, pens may be
// rewritten. The send path tells the map where each run of line bytes came
// from, and the map answers which file offset a count of line bytes stands
// for, rounded down (what has surely been drawn) or up (beyond which nothing
// has been).
//
// A run of file bytes that follows the one before it on the line and in the
// file extends it, so a file sent as it is takes one entry.
#pragma once

#include <cstdint>
#include <vector>

namespace penspool {

/// One run of line bytes.
struct LineRun {
    std::int64_t lineStart = 0;  ///< the first line byte of the run
    std::int64_t count = 0;      ///< line bytes in the run
    std::int64_t fileOffset =
        0;                      ///< the file byte of its first line byte, or where it was inserted
    std::int64_t replaced = 0;  ///< inserted runs: the file bytes they stand in for
    bool inserted = false;      ///< the bytes are not the file's
};

/// The runs so far, in line order.
struct ByteMap {
    std::vector<LineRun> runs;
    std::int64_t lineBytes = 0;  ///< line bytes mapped so far
};

/// Starts an empty map.
void start_byte_map(ByteMap& map);
/// The next `count` line bytes are the file's bytes from `fileOffset` on.
void map_file_bytes(ByteMap& map, std::int64_t fileOffset, std::int64_t count);
/// The next `count` line bytes are not the file's; they go in at
/// `fileOffset`, in place of the `replaced` file bytes from there on (0 when
/// they are added).
void map_inserted_bytes(ByteMap& map, std::int64_t fileOffset, std::int64_t count,
                        std::int64_t replaced = 0);
/// The file offset up to which the first `lineCount` line bytes surely carry
/// the file: added or replacing bytes count as not yet reaching their place.
std::int64_t file_offset_at_most(const ByteMap& map, std::int64_t lineCount);
/// The file offset beyond which the first `lineCount` line bytes carry
/// nothing of the file: a replacement begun counts as the file bytes it
/// replaces.
std::int64_t file_offset_at_least(const ByteMap& map, std::int64_t lineCount);

}  // namespace penspool
