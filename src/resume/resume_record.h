// The resume record: what a later run needs to go on with a file that was
// part-sent. It names the file (path, size, modification time, inode, a
// SHA-256 of its contents) and the device, holds two offsets in the file's
// own bytes (up to `drawnTo` the plotter has surely drawn, beyond `sentTo`
// it surely has not) and the plotter's modal state at the resume point.
//
// Its text is one "penspool-resume VERSION" line, then one key=value line
// for every key of that version, in any order. Texts (path, device, the
// directive's scaling) escape "%", control characters and DEL as %XX. A
// later version adds keys under a higher version number and still reads
// version 1; this one refuses any text that is not exactly a version-1
// record: a key missing, repeated or unknown, a value that does not parse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "drawing/hpgl_reader.h"

namespace penspool {

constexpr int RESUME_RECORD_VERSION = 1;

/// The plotter's modal state at a resume point, as the HP-GL reader holds it
/// (plotter units unless said otherwise). Polygon mode is not part of it: a
/// resume point never falls inside a polygon definition.
struct PlotterState {
    std::int16_t pen = 0;  ///< 0 none selected
    bool penDown = false;
    DrawingPoint position;
    bool relative = false;      ///< PR in force
    DrawingPoint p1{250, 596};  ///< IP
    DrawingPoint p2{10250, 7796};
    bool scaling = false;  ///< SC in force
    double scale[4] = {};  ///< SC's xmin, xmax, ymin, ymax
    std::int16_t scaleType = 0;
    bool windowSet = false;  ///< IW
    bool windowInUserUnits = false;
    double window[4] = {};
    double rotation = 0;                          ///< RO
    double penWidth = 12;                         ///< PW or PT
    std::array<double, MOST_PEN + 1> velocity{};  ///< VS per pen, cm/s; 0 the plotter's own
    bool lineTypeSet = false;                     ///< LT
    std::int16_t lineType = 0;
    double lineTypeLength = 4;
    std::int16_t fillType = 1;  ///< FT
    double fillSpacing = 0, fillAngle = 0;
    bool relativeSize = true;  ///< SR, else SI
    double relativeWidth = 0.75, relativeHeight = 1.5;
    double charWidth = 0, charHeight = 0;
    double directionRun = 1, directionRise = 0;  ///< DI
    std::uint8_t labelTerminator = 0x03;         ///< DT
};

/// One part-sent file on one device.
struct ResumeRecord {
    std::string path;    ///< the file as opened
    std::string device;  ///< the device it went to
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
    std::string sha256;          ///< 64 lower-case hexadecimal digits
    bool hpgl = true;            ///< false: not HP-GL, it can only be sent whole again
    std::int64_t drawnTo = 0;    ///< L: file bytes before it are surely drawn
    std::int64_t sentTo = 0;     ///< U: file bytes from it on were never sent
    std::int32_t copy = 1;       ///< the copy being sent, from 1
    std::int32_t frame = 1;      ///< the long-axis frame being sent, from 1
    std::string directiveScale;  ///< the scaling sent for a plot-origin directive, or empty
    PlotterState state;          ///< at the resume point at or before drawnTo
};

/// The record as text, in the format above.
std::string format_resume_record(const ResumeRecord& record);
/// Reads a record's text into `record`; false (and `record` left as it was)
/// when the text is not a well-formed record of this version.
bool parse_resume_record(std::string_view text, ResumeRecord& record);

}  // namespace penspool
