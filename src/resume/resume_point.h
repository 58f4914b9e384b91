// Where a part-drawn HP-GL file goes on, and what the plotter must be told
// first. The file is read again with the HP-GL reader up to the offset the
// plotter has surely drawn (L), and the resume point is the last place at
// or before L where the reader's state is whole: between two instructions,
// or just after a complete coordinate pair of PA, PR, PU or PD. Inside such
// an instruction the rest of its pairs is sent after its mnemonic again, so
// a single PD of thousands of points goes on where it stopped.
//
// Other places never hold a resume point, and the point falls before them:
// - label text (LB, BL, WD): the label is drawn again from its start. After
//   it would be wrong: the characters between its start and L may not all
//   have been drawn, while drawing one again over itself loses nothing;
// - the encoded data of PE: its values depend on the flags and the pen
//   before them, so the polyline is sent again from its start;
// - a polygon definition (PM0 to PM2): the polygon buffer is lost with the
//   plotter's state, so the definition is sent again from PM0;
// - device-control sequences and the plot-origin directive.
//
// The prelude starts with IN; and brings the plotter to the state at the
// point: rotation, scaling points, window, the pen, a pen-up move to the
// position in plotter units (before SC, so it needs no user units), the
// scaling, velocities, line type, pen width, fill, label settings, then PR
// where relative moves were in force and the pen down where it was down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drawing/hpgl_reader.h"
#include "resume/resume_record.h"

namespace penspool {

/// The place a file goes on from.
struct ResumePoint {
    PlotLanguage language = PlotLanguage::UNDECIDED;  ///< only HPGL has a point
    std::int64_t readTo = 0;    ///< the file bytes the reader took to reach the point
    std::int64_t goOnFrom = 0;  ///< the first file byte to send after the prelude
    std::string repeat;         ///< the mnemonic to send again before it ("PD"), or empty
    std::int64_t command = 1;   ///< the instruction it goes on in (or with), from 1
    PlotterState state;         ///< the plotter's state at the point
};

/// The search for the last resume point, fed the file's bytes in order
/// beside a reader: a small value that a caller may keep between pieces of
/// the file.
struct PointSearch {
    std::int64_t readTo = 0;            ///< the point found last: the bytes read to reach it
    std::int64_t goOnFrom = 0;          ///< and the first byte to send after it
    std::uint16_t mnemonic = 0;         ///< the instruction to repeat there; 0 none
    std::int64_t command = 1;           ///< the instruction it goes on in, from 1
    bool skipping = false;              ///< separators after its pair are passed over
    std::int64_t begun = 0;             ///< instructions begun so far
    std::int64_t pairInstruction = -1;  ///< the instruction whose pairs are counted
    std::size_t pairs = 0;
    /// A polygon (PM) is held for the FP and EP that draw it: no point then.
    bool polygonHeld = false;
    bool polygonDrawn = false;          ///< an FP or EP has drawn it
    std::int64_t polygonFollowed = -1;  ///< the instruction looked at last
};

/// The modal state `reader` holds.
PlotterState plotter_state_of(const HpglReader& reader);
/// Feeds `byte`, the file's byte at `at` (the next one after those fed
/// before), to `reader` and moves `search` to the point after it, if there
/// is one.
void search_resume_point(PointSearch& search, HpglReader& reader, std::int64_t at,
                         std::uint8_t byte);
/// The resume point of the file `bytes` (`size` bytes long) for a plotter
/// that has surely drawn the bytes before `drawnTo`, read with `setup` as
/// for the send. For a file that is not HP-GL, only `language` is set.
ResumePoint find_resume_point(const std::uint8_t* bytes, std::size_t size, std::int64_t drawnTo,
                              const ReaderSetup& setup = {});
/// As find_resume_point, reading the file `path`; false when it cannot be
/// read.
bool find_resume_point_in_file(const std::string& path, std::int64_t drawnTo,
                               const ReaderSetup& setup, ResumePoint& point);
/// The instructions that bring a plotter from IN to `state`; `setup` gives
/// the scaling points IN leaves.
std::string resume_prelude(const PlotterState& state, const ReaderSetup& setup = {});
/// What goes to the plotter before the file's bytes from point.goOnFrom:
/// the prelude, then the mnemonic to repeat.
std::string resume_lead_in(const ResumePoint& point, const ReaderSetup& setup = {});

}  // namespace penspool
