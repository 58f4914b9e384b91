// What ended a step of the send path, and its detail. Every step that talks
// to the plotter returns one: the byte exchange, the output filter, the
// plot-origin directive, the buffer query, a pass and a whole file. A step
// that stops because a step it called did hands that result on as it came,
// so the front end learns from the file's result alone what ended it and
// why. It is a small value, returned by value, on every byte's path.
#pragma once

#include <cstdint>

namespace penspool {

/// What ended a send step.
enum class SendEnd : std::int16_t {
    DONE,       ///< all done: the bytes sent, the answer read, the file sent whole
    ABORTED,    ///< the user aborted
    LINE_LOST,  ///< the line to the plotter is gone
    /// The drawing's end (ESC ".)") came while frames are left: the pass
    /// ends there, and nothing more of it is sent.
    PASS_ENDED,
    /// Not sent whole, or a reply not read whole; detail: a SHORTFALL_* code.
    INCOMPLETE,
    /// A plot-origin directive was rejected; detail: its ORIGIN_* code. The
    /// run ends there, and nothing after the directive is handled.
    REJECTED,
    /// A question met the end of input in place of an answer: the run ends.
    UNANSWERED,
    /// With buffer query, the plotter's answer cannot be read: the run ends.
    BAD_ANSWER,
    /// With buffer query, the plotter reported an error once it had drawn
    /// the file; detail: its number. The run ends.
    PLOTTER_ERROR,
};

/// A send step's result: what ended it, and the detail that goes with it
/// (0 where there is none).
struct SendResult {
    SendEnd end = SendEnd::DONE;
    std::int16_t detail = 0;

    bool operator==(const SendResult&) const = default;
};

/// The detail of SendEnd::INCOMPLETE: why, where the user can be told.
constexpr std::int16_t SHORTFALL_UNSAID = 0;  ///< a read failure, a directive or reply too long
/// The file ended inside a plot-origin directive.
constexpr std::int16_t SHORTFALL_DIRECTIVE_UNFINISHED = 1;
/// The file changed while it was sent (PlotFileState::change says how).
constexpr std::int16_t SHORTFALL_CHANGED = 2;

}  // namespace penspool
