// The plot-origin directive: queries the plotter's hard-clip limits and
// scaling points, checks the paper, and sends the scaling command that places
// the drawing.
#pragma once

#include <cstdint>

namespace penspool {

constexpr std::int16_t ORIGIN_AT_P1 = 1;
constexpr std::int16_t ORIGIN_AT_P2 = 2;
constexpr std::int16_t ORIGIN_FIT = 3;
constexpr std::int32_t FRAME_LENGTH = 47568;

constexpr std::int16_t ORIGIN_DONE = 0;
constexpr std::int16_t ORIGIN_ABORTED = 1;
constexpr std::int16_t ORIGIN_LINE_LOST = 2;  ///< the line to the plotter is gone
/// A buffer query's answer, read before the reply, cannot be read.
constexpr std::int16_t ORIGIN_BAD_ANSWER = 3;
constexpr std::int16_t ORIGIN_FAILED = static_cast<std::int16_t>(0x8000);

constexpr std::int16_t ORIGIN_DECLINED = 0;     ///< code: the user said no
constexpr std::int16_t ORIGIN_UNANSWERED = 7;   ///< code: the end of input came, no answer
constexpr std::int16_t ORIGIN_BAD_FORMAT = 10;  ///< code: bad parameter text
constexpr std::int16_t ORIGIN_BAD_HARD_CLIP = 11;
constexpr std::int16_t ORIGIN_BAD_SCALE = 12;

constexpr std::int16_t REPLY_DONE = 0;
constexpr std::int16_t REPLY_ABORTED = 1;
constexpr std::int16_t REPLY_LINE_LOST = 2;
constexpr std::int16_t REPLY_TOO_LONG = 3;
constexpr std::int16_t REPLY_BAD_ANSWER = 4;  ///< a buffer query's answer before it was unreadable

/// Handles one directive's parameter text: ORIGIN_DONE, ORIGIN_ABORTED,
/// ORIGIN_LINE_LOST, ORIGIN_BAD_ANSWER, or ORIGIN_FAILED with `code` saying why. In long-axis
/// mode the first pass over the file counts its frames; a `repeatPass` does
/// not.
std::int16_t apply_plot_origin(const char* text, bool repeatPass, std::int16_t* code);
/// Reads a reply up to `terminator` into `buffer` of `size` bytes, NUL in its
/// place: REPLY_DONE, REPLY_ABORTED, REPLY_LINE_LOST, REPLY_TOO_LONG or
/// REPLY_BAD_ANSWER.
std::int16_t read_plotter_reply(char* buffer, std::int16_t size, std::uint8_t terminator);
/// The message slot that says why a directive was rejected with `code`:
/// MSG_BAD_FORMAT, MSG_BAD_HARD_CLIP or MSG_BAD_SCALE; 0 for any other code
/// (ORIGIN_DECLINED has no message).
int origin_message_slot(std::int16_t code);
/// 1 when the active model is HPGL2 (50) or HPLJET3 (51), else 0.
std::int16_t is_hpgl2_model();

}  // namespace penspool
