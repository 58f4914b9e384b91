// The record of plotter and line settings. The program's defaults, built
// once from the command line, live for the whole run; each send session
// holds its active record, a copy of the defaults made before every plot
// file and then refined by the plotter configuration file (or a front end's
// own settings, such as a device URI's). Everything else reads the active
// record of the session it works for.
#pragma once

#include <cstdint>

#include "support/fixed_text.h"

namespace penspool {

/// The handshakes: the plotter holds the line off by CTS, by XOFF, answers
/// each block, or is asked how much room it has before bytes are sent.
constexpr std::int16_t HANDSHAKE_CTS_RTS = 0;
constexpr std::int16_t HANDSHAKE_XON_XOFF = 1;
constexpr std::int16_t HANDSHAKE_ACK_NAK = 2;
constexpr std::int16_t HANDSHAKE_BUFFER_QUERY = 3;

struct PlotSettings {
    std::int16_t port = 0;                   ///< COM port index, 0 = COM1.
    std::int16_t baudCode = 0;               ///< serial kit rate code (7 = 9600).
    std::uint16_t baudRate = 0;              ///< bits per second, shown only.
    std::int16_t parity = 0;                 ///< 0 none, 1 odd, 2 even.
    std::int16_t dataBits = 0;               ///< 1 = eight data bits, 0 = seven.
    std::int16_t stopBits = 0;               ///< 0 = one stop bit, 1 = two.
    std::int16_t delay = 0;                  ///< pacing rounds before each byte.
    std::int16_t modemControl = 0;           ///< 1 = drive and watch the modem lines.
    std::int16_t handshake = 0;              ///< HANDSHAKE_CTS_RTS ... HANDSHAKE_BUFFER_QUERY.
    std::int16_t originDirective = 0;        ///< 1 = act on the plot-origin directive.
    std::int16_t longAxis = 0;               ///< 1 = send once per frame.
    std::int16_t framesLeft = 0;             ///< frames still to send in long-axis mode.
    std::int16_t model = 0;                  ///< model code, 0 none, -1/-2 unmatched.
    std::uint8_t eomChar = 0;                ///< closes an ACK/NAK block.
    std::uint8_t syncChar = 0;               ///< opens an ACK/NAK block.
    std::int16_t ackNak = 0;                 ///< 1 = ACK/NAK block handshake.
    std::int16_t deleteAfterSend = 0;        ///< 1 = delete the file once sent whole.
    std::int16_t resumeFromRecord = 0;       ///< 1 = /RESUME: go on from each file's record.
    std::int16_t portForced = 0;             ///< 1 = the command line chose the port.
    std::int16_t handshakeForced = 0;        ///< 1 = the command line chose the handshake.
    std::int16_t penStalls = 0;              ///< PENS: the plotter's pen stalls; 0 the model's.
    std::int16_t downSpeedTenths = 0;        ///< SPEED DOWN, 0.1 cm/s; 0 the model's.
    std::int16_t upSpeedTenths = 0;          ///< SPEED UP, 0.1 cm/s; 0 the model's.
    std::int16_t accelerationTenths = 0;     ///< SPEED ACCELERATION, 0.1 g; 0 the model's.
    std::int16_t liftMilliseconds = 0;       ///< SPEED LIFT, a lift or drop; 0 the model's.
    std::int16_t penChangeMilliseconds = 0;  ///< SPEED CHANGE, a pen change; 0 the model's.
    FixedText<PATH_AREA> configPath;         ///< configuration file in use, or "NONE".
    FixedText<10> defaultExtension;          ///< "." and up to 8 characters.
};

/// The defaults record that the command line of the program fills.
PlotSettings& default_settings();
/// Puts the built-in defaults into `settings` (COM2, 9600 8N1, modem control,
/// CTS/RTS, block characters 2 and 3, extension ".000").
void fill_builtin_defaults(PlotSettings& settings);
/// Sets the defaults back to all zero, as at program start (tests).
void reset_settings();

}  // namespace penspool
