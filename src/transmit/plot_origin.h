// The plot-origin directive: queries the plotter's hard-clip limits and
// scaling points, checks the paper, and sends the scaling command that places
// the drawing.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

constexpr std::int16_t ORIGIN_AT_P1 = 1;
constexpr std::int16_t ORIGIN_AT_P2 = 2;
constexpr std::int16_t ORIGIN_FIT = 3;
constexpr std::int32_t FRAME_LENGTH = 47568;

/// The codes of a rejected directive (the detail of SendEnd::REJECTED).
constexpr std::int16_t ORIGIN_DECLINED = 0;     ///< the user said no
constexpr std::int16_t ORIGIN_BAD_FORMAT = 10;  ///< bad parameter text
constexpr std::int16_t ORIGIN_BAD_HARD_CLIP = 11;
constexpr std::int16_t ORIGIN_BAD_SCALE = 12;

/// Handles one directive's parameter text: DONE; REJECTED with its code;
/// UNANSWERED when the small-paper question met the end of input; or what
/// ended the exchange (ABORTED, LINE_LOST, BAD_ANSWER when a buffer query's
/// answer read before a reply cannot be read). In long-axis mode the first
/// pass over the file counts its frames; a `repeatPass` does not.
SendResult apply_plot_origin(SendSession& session, const char* text, bool repeatPass);
/// Reads a reply up to `terminator` into `buffer` of `size` bytes, NUL in its
/// place: DONE; INCOMPLETE when it does not fit in `size` bytes; or what
/// ended the exchange (ABORTED, LINE_LOST, BAD_ANSWER).
SendResult read_plotter_reply(SendSession& session, char* buffer, std::int16_t size,
                              std::uint8_t terminator);
/// The message slot that says why a directive was rejected with `code`:
/// MSG_BAD_FORMAT, MSG_BAD_HARD_CLIP or MSG_BAD_SCALE; 0 for any other code
/// (ORIGIN_DECLINED has no message).
int origin_message_slot(std::int16_t code);
/// 1 when the active model is HPGL2 (50) or HPLJET3 (51), else 0.
std::int16_t is_hpgl2_model(const PlotSettings& settings);

}  // namespace penspool
