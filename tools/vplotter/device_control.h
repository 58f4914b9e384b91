// The plotter's I/O processor: it takes the device-control instructions
// (ESC "." and a letter, some with decimal parameters separated by ";" and
// ended by ":") out of the line as they arrive, in any plot state, and hands
// every other byte on as plot data. An ESC is held until the next byte shows
// whether "." follows; an ESC followed by anything else is plot data, both
// bytes.
//
//   ESC . B                 instruction B, no parameters
//   ESC . I 81 ; ; 17 :     instruction I, three parameters (the second empty)
//   ESC . N ; 19 :          instruction N, two parameters
//   ESC . b                 error 11 (not an instruction); "b" is plot data
//   ESC . M 5 x             error 12; "x" is read afresh, as plot data
//   ESC . @ 99999 :         error 13 (above 32767)
//   ESC . @ 1;2;3 :         error 14 (ESC . @ takes two)
//
// A byte that breaks an instruction is read afresh after it, so a new ESC
// there starts the next instruction. An instruction in error is not carried
// out.
#pragma once

#include <cstdint>

namespace penspool::vplotter {

/// The I/O errors the plotter sets itself, as it reports them to ESC . E.
/// The others (10 overlapping output instruction, 15 framing, parity or
/// overrun) cannot happen on a pty and come only from --inject-error.
enum IoError : std::int16_t {
    IO_ERROR_NONE = 0,
    IO_ERROR_INVALID_AFTER_ESCAPE = 11,
    IO_ERROR_INVALID_IN_INSTRUCTION = 12,
    IO_ERROR_OUT_OF_RANGE = 13,
    IO_ERROR_TOO_MANY_PARAMETERS = 14,
    IO_ERROR_BUFFER_OVERFLOW = 16,
};

enum class ControlState : std::uint8_t { DATA, ESCAPE, LETTER, PARAMETERS };

/// The I/O processor's position in the byte stream; starts in DATA.
struct DeviceControlParser {
    ControlState state = ControlState::DATA;
    char letter = 0;
    std::int16_t parameters = 0;  ///< parameters begun: a digit or ";" begins the first
    std::int32_t value = 0;       ///< the current parameter, stopped just above its range
    bool outOfRange = false;
};

/// What one byte did.
struct ControlStep {
    std::uint8_t data[2] = {0, 0};  ///< plot data to buffer, in order (a released ESC first)
    std::int16_t dataCount = 0;
    char instruction = 0;  ///< the letter of an instruction completed here; 0 none
    std::int16_t error = IO_ERROR_NONE;
};

/// Reads one byte from the line.
ControlStep feed_device_control(DeviceControlParser& parser, std::uint8_t byte);

/// Whether an ESC is held, waiting for the byte after it.
bool holds_escape(const DeviceControlParser& parser);

}  // namespace penspool::vplotter
