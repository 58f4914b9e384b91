// The output filter between the plot file and the port: a small state machine
// that paces and sends each byte, frames ACK/NAK blocks, and holds back the
// plot-origin directive to hand its parameters to apply_plot_origin.
#pragma once

#include <cstdint>

#include "support/fixed_text.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

constexpr std::int16_t FILTER_SCAN = 1;
constexpr std::int16_t FILTER_BLOCK = 2;
constexpr std::int16_t FILTER_MATCH = 3;
constexpr std::int16_t FILTER_COLLECT = 4;
constexpr std::int16_t FILTER_RAW = 5;
/// ESC "." held while frames are left: ")" next is the drawing's end.
constexpr std::int16_t FILTER_FRAME_END = 6;

/// ESC "<PLOT ORIGIN".
constexpr const char ORIGIN_MARKER[] = "\x1b<PLOT ORIGIN";
constexpr std::int16_t ORIGIN_TEXT_MAX = 80;

struct FilterState {
    std::int16_t matchIndex = 0;
    FixedText<ORIGIN_TEXT_MAX + 1> originText;
    bool repeatPass = false;  ///< the send loop is in a long-axis repeat pass
};

/// Handles `n` bytes in the caller's `state`: DONE; PASS_ENDED at the
/// drawing's end with frames left; INCOMPLETE (SHORTFALL_UNSAID) when a
/// directive's text grew beyond ORIGIN_TEXT_MAX; what apply_plot_origin
/// ended on (REJECTED with its code, UNANSWERED, ...); or what ended the
/// exchange (ABORTED, LINE_LOST, BAD_ANSWER).
SendResult filter_bytes(SendSession& session, const std::uint8_t* bytes, std::int16_t n,
                        std::int16_t* state);
/// At the end of the plot data: sends what `state` still holds back (the
/// start of a marker, or ESC "." before a drawing's end that never came), as
/// the file's bytes, and scans afresh. DONE, ABORTED, LINE_LOST or
/// BAD_ANSWER; INCOMPLETE with SHORTFALL_DIRECTIVE_UNFINISHED, sending
/// nothing, when the data ended inside a directive.
SendResult filter_end(SendSession& session, std::int16_t* state);

}  // namespace penspool
