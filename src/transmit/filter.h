// The output filter between the plot file and the port: a small state machine
// that paces and sends each byte, frames ACK/NAK blocks, and holds back the
// plot-origin directive to hand its parameters to apply_plot_origin.
#pragma once

#include <cstdint>

#include "support/fixed_text.h"

namespace penspool {

constexpr std::int16_t FILTER_SCAN = 1;
constexpr std::int16_t FILTER_BLOCK = 2;
constexpr std::int16_t FILTER_MATCH = 3;
constexpr std::int16_t FILTER_COLLECT = 4;
constexpr std::int16_t FILTER_RAW = 5;
/// ESC "." held while frames are left: ")" next is the drawing's end.
constexpr std::int16_t FILTER_FRAME_END = 6;

constexpr std::int16_t FILTER_DONE = 0;
constexpr std::int16_t FILTER_ABORTED = 1;
constexpr std::int16_t FILTER_OVERFLOW = 2;
/// The drawing's end (ESC ".)") came while frames are left: the pass ends
/// there, and nothing more of it is sent.
constexpr std::int16_t FILTER_PASS_ENDED = 3;
constexpr std::int16_t FILTER_LINE_LOST = 4;  ///< the line to the plotter is gone
/// apply_plot_origin rejected a directive, `rejectedCode` says why: the run
/// ends there, and nothing after the directive is handled.
constexpr std::int16_t FILTER_REJECTED = 5;
/// With buffer query, the plotter's answer cannot be read: the run ends.
constexpr std::int16_t FILTER_BAD_ANSWER = 6;
/// The plot data ended inside a directive, before its ";": nothing of the
/// directive was sent.
constexpr std::int16_t FILTER_UNFINISHED = 7;

/// ESC "<PLOT ORIGIN".
constexpr const char ORIGIN_MARKER[] = "\x1b<PLOT ORIGIN";
constexpr std::int16_t ORIGIN_TEXT_MAX = 80;

struct FilterState {
    std::int16_t matchIndex = 0;
    FixedText<ORIGIN_TEXT_MAX + 1> originText;
    std::int16_t rejectedCode = 0;  ///< apply_plot_origin's code for the last rejection
    bool repeatPass = false;        ///< the send loop is in a long-axis repeat pass
};
FilterState& filter_state();
/// Back to the program-start state (tests).
void reset_filter();

/// Handles `n` bytes in the caller's `state`: FILTER_DONE, FILTER_ABORTED,
/// FILTER_OVERFLOW, FILTER_PASS_ENDED, FILTER_LINE_LOST, FILTER_REJECTED or
/// FILTER_BAD_ANSWER.
std::int16_t filter_bytes(const std::uint8_t* bytes, std::int16_t n, std::int16_t* state);
/// At the end of the plot data: sends what `state` still holds back (the
/// start of a marker, or ESC "." before a drawing's end that never came), as
/// the file's bytes, and scans afresh. FILTER_DONE, FILTER_ABORTED or
/// FILTER_LINE_LOST; FILTER_UNFINISHED, sending nothing, when the data ended
/// inside a directive.
std::int16_t filter_end(std::int16_t* state);

}  // namespace penspool
