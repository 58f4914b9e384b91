// The pen stalls of a plotter that holds fewer pens than a drawing uses.
// Pens 1 to n start in stalls 1 to n. When the file selects a pen that no
// stall holds, the stall whose pen was selected least recently takes it: the
// plotter first puts its pen back, the user puts the new pen in that stall,
// and the file's SP instruction is sent with the stall's number in place of
// the pen's. The record lasts for the run, so the pens stay where the last
// file left them.
#pragma once

#include <array>
#include <cstdint>

#include "drawing/hpgl_reader.h"
#include "support/fixed_text.h"

namespace penspool {

/// Stalls told apart: the reader counts every pen past MOST_PEN as MOST_PEN,
/// so more stalls than that hold every pen a file can name.
constexpr std::int16_t MOST_STALLS = MOST_PEN;

/// Which pen each stall holds, and when it was last selected.
struct PenStalls {
    std::int16_t stallCount = 0;  ///< 0: no stalls are kept, pens are selected as the file says
    bool takesSp0 = false;        ///< the plotter puts its pen back on SP0; else PU is sent
    std::array<std::int16_t, MOST_STALLS + 1> penInStall{};    ///< by stall, 1 to stallCount
    std::array<std::int64_t, MOST_STALLS + 1> lastSelected{};  ///< by stall; 0 never selected
    std::int64_t selections = 0;  ///< selections planned so far, the clock of lastSelected
};

/// Fills `stalls` for a plotter of `stallCount` stalls (PENS; 0 none; more
/// than MOST_STALLS count as MOST_STALLS), each holding the pen of its number.
void start_pen_stalls(PenStalls& stalls, std::int16_t stallCount, bool takesSp0);

/// What to do for one pen selected by the file's SP.
struct PenPlan {
    std::int16_t pen = 0;       ///< the pen the file selects; 0 puts the pen away
    std::int16_t stall = 0;     ///< the stall the plotter is to select; 0 none
    bool changeNeeded = false;  ///< the user must first put `pen` in `stall`
    bool rewrite = false;       ///< the file's SP bytes are replaced by `replacement`
    FixedText<8> putAway;       ///< with changeNeeded: sent before the prompt ("SP0;" or "PU;")
    FixedText<12> replacement;  ///< with rewrite: "SP<stall>;"
};

/// Plans the selection of `pen` (as the reader reports it: SP, SP0 and a
/// pen below 1 are 0) and records it in `stalls`. A pen a stall holds is
/// taken from there; another pen goes to the stall whose pen was selected
/// least recently (the lowest such stall among those never selected). Pen
/// 0 needs no stall and is sent as it stands. Without stalls nothing changes.
PenPlan plan_pen_selection(PenStalls& stalls, std::int16_t pen);

/// Records a pen that the file selects in a way no rewrite can reach (the
/// ":" flag of PE). Returns true when the pen stands in its own stall (or
/// there are no stalls, or it is pen 0), and renews that stall; false when
/// the plotter would take another pen, so the file cannot be sent.
bool note_fixed_selection(PenStalls& stalls, std::int16_t pen);

/// True while `reader` may stand inside an SP instruction that it will
/// report (its "S" read, or its parameters), so that a send that may rewrite
/// the instruction holds its bytes back until the reader reports it or
/// moves on to something else; false in label text, device control and a
/// file that is not HP-GL.
bool may_be_pen_selection(const HpglReader& reader);

/// The stall that holds `pen`, or 0 when none does (or `pen` is 0).
std::int16_t stall_of_pen(const PenStalls& stalls, std::int16_t pen);

}  // namespace penspool
