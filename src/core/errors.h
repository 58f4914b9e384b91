// What went wrong, as the layer that met it hands it up. No layer below the
// driver ends the run: the serial link returns an ErrorReport, and the
// transmission a result that the driver turns into one. The driver alone
// decides to end the run, with the message and the exit status that the
// kind calls for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fixed_text.h"

namespace penspool {

/// Error kinds. Kinds 1 to 3 are serial set-up steps that failed, shown as
/// "Communication error kind, code" with the kit's answer as the code.
constexpr std::int16_t KIND_NONE = 0;
constexpr std::int16_t KIND_OPEN_PORT = 1;     ///< code: kit_open_port's answer
constexpr std::int16_t KIND_XON_XOFF = 2;      ///< code: kit_enable_xon_xoff's answer
constexpr std::int16_t KIND_TRAP_BREAK = 3;    ///< code: kit_trap_break's answer (not 1)
constexpr std::int16_t KIND_PORT_ABSENT = 4;   ///< the chosen COM port does not exist
constexpr std::int16_t KIND_PLOT_ORIGIN = -1;  ///< a directive was rejected; code: why
constexpr std::int16_t KIND_LINE_LOST = -2;    ///< the line to the plotter is gone
constexpr std::int16_t KIND_NO_COMMS = -3;     ///< the serial kit did not start
/// With buffer query: the plotter's answer to a query cannot be read; code:
/// the exit status.
constexpr std::int16_t KIND_BAD_BUFFER_ANSWER = -4;
/// With buffer query: the plotter reported an I/O error; code: its number.
constexpr std::int16_t KIND_PLOTTER_ERROR = -5;
/// The chosen port is held by another program (a lock, an exclusive open, a
/// serial server's "in use"); nothing was sent.
constexpr std::int16_t KIND_PORT_IN_USE = -6;
/// A question the run asked got the end of input instead of an answer.
constexpr std::int16_t KIND_NO_ANSWER = -7;

/// Bytes of the words that say why a port failed: its device or address,
/// and what went wrong.
constexpr std::size_t REASON_AREA = PATH_AREA + 96;

/// A failure handed up: its kind, the code that goes with it, and why in
/// words where the layer that met it can say (what the kit said of a port
/// that is not there, did not open, is in use or did not take the line
/// settings); "" else.
struct ErrorReport {
    std::int16_t kind = KIND_NONE;
    std::int16_t code = 0;
    FixedText<REASON_AREA> reason;

    ErrorReport() = default;
    ErrorReport(std::int16_t errorKind, std::int16_t errorCode, std::string_view why = "")
        : kind(errorKind), code(errorCode), reason(why) {}
};

}  // namespace penspool
