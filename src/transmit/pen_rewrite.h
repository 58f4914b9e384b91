// The pen stage of the send path, on a plotter with fewer pen stalls than a
// drawing has pens (PENS). The file's bytes pass through a reader on their
// way to the output filter; bytes that may still turn out to be an SP
// instruction are held back until the reader says what they are. An SP that
// selects a pen no stall holds has the plotter put its pen back, waits for
// the user to put the pen in the stall whose pen was selected least
// recently, and goes out as the selection of that stall; every other byte
// goes on unchanged and in order. Without stalls the bytes go straight to
// the filter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/hpgl_reader.h"
#include "drawing/pen_stalls.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

/// What the pen stage keeps for a run and for the pass it is in.
struct PenRewriteState {
    PenStalls stalls;      ///< the run's stalls; stallCount 0: no stage
    bool started = false;  ///< the stalls were started from the run's settings
    /// The pass's reader, made when the stage is first needed.
    std::unique_ptr<HpglReader> reader;
    std::vector<std::uint8_t> held;    ///< bytes held back, from heldStart on
    std::int64_t heldStart = 0;        ///< the reader's offset of held[0]
    std::vector<DrawingEvent> events;  ///< what the reader found in the last byte
};

/// Starts the run's stalls from the settings of `session`, once a run.
void start_run_pens(SendSession& session);
/// True when the send of `session` rewrites pen selections.
bool pens_rewritten(const SendSession& session);
/// Starts a pass over the file.
void start_pen_pass(SendSession& session);
/// Hands `n` file bytes to the filter (state `filterState`), through the pen
/// stage when it is on; results as filter_bytes, and those of a pen change
/// (ABORTED when the user stopped the file at the prompt, UNANSWERED at the
/// end of input there).
SendResult pen_stage_bytes(SendSession& session, const std::uint8_t* bytes, std::int16_t n,
                           std::int16_t* filterState);
/// At the end of the pass's data: what the stage still holds goes on, as
/// the reader finishes the file.
SendResult pen_stage_end(SendSession& session, std::int16_t* filterState);

}  // namespace penspool
