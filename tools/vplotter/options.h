// The virtual plotter's settings, read from its command line. Every option is
// "--name VALUE" or "--name=VALUE" (flags take no value); usage_text() lists
// them all with their defaults.
#pragma once

#include <cstdint>
#include <string>

namespace penspool::vplotter {

/// Nanoseconds on the monotonic clock, or a span of them.
using Nanos = std::int64_t;

/// How the plotter keeps the sender from overrunning its buffer.
enum class Handshake : std::uint8_t { XON_XOFF, NONE, ACK_NAK };

/// Four plotter coordinates: left, bottom, right, top (or x1, y1, x2, y2).
struct Box {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::int32_t d = 0;
};

/// When one plotter-driven modem line (CTS, DSR or CD) is off.
struct LineSchedule {
    bool lowAtStart = false;
    std::int64_t lowAfterBytes = -1;  ///< goes off once this many bytes arrived; -1 never
    Nanos highAfter = -1;             ///< comes back on this long after going off; -1 never
};

/// Which answers the reply faults apply to (bit set): the output instructions
/// and the device-control queries ESC .B, .L, .E and .O.
enum FaultTarget : std::uint8_t {
    FAULT_OH = 1,
    FAULT_OP = 2,
    FAULT_OI = 4,
    FAULT_ESC_B = 8,
    FAULT_ESC_L = 16,
    FAULT_ESC_E = 32,
    FAULT_ESC_O = 64,
    FAULT_ALL = 127,
};

/// Index of the plotter-driven lines in Options::lines.
enum PlotterLine : std::uint8_t { LINE_CTS = 0, LINE_DSR = 1, LINE_CD = 2, LINE_COUNT = 3 };

/// How a drawing plotter moves its pen (--draw-speed); off, the buffer drains
/// at the plot rate.
struct DrawSpeed {
    bool on = false;
    double downCmS = 0;        ///< fastest pen-down speed, cm/s
    double upCmS = 0;          ///< pen-up speed, cm/s
    double accelerationG = 0;  ///< g
    double liftS = 0;          ///< each lift and each drop
    double penChangeS = 0;     ///< each change of pen
};

/// Everything the command line sets.
struct Options {
    std::string link;
    bool once = false;
    bool background = false;
    std::int64_t baud = 9600;  ///< 0: the line takes bytes as fast as they come

    std::int64_t bufferBytes = 1024;
    std::int64_t plotRate = 0;  ///< bytes per second drained; 0 unlimited
    DrawSpeed drawSpeed;
    Handshake handshake = Handshake::XON_XOFF;
    std::int64_t xoffAt = 80;  ///< free bytes at or below which XOFF is sent
    std::int64_t xonAt = 128;  ///< free bytes at or above which XON is sent
    std::uint8_t blockOpen = 0x02;
    std::uint8_t blockClose = 0x03;

    Box hardClip{0, 0, 10365, 7962};
    Box p1p2{250, 279, 10250, 7479};
    std::string model = "7475A";
    bool sizeWhenEmpty = false;       ///< ESC .L is answered only once the buffer is empty
    std::int32_t injectedStatus = 0;  ///< bits added to the answer to ESC .O

    bool noReply = false;
    bool garbageReply = false;
    std::int64_t longReply = -1;  ///< characters before the carriage return; -1 off
    Nanos replyDelay = 0;
    std::uint8_t faultTargets = FAULT_ALL;
    std::int64_t holdXoffAfter = -1;  ///< bytes after which XOFF is held; -1 never
    Nanos holdXoffFor = -1;           ///< how long the hold lasts; -1 forever
    std::int64_t hangupAfter = -1;
    std::int16_t injectedError = 0;      ///< I/O error to report to ESC .E; 0 none
    std::int64_t injectErrorAfter = -1;  ///< plot-data bytes after which it is set
    bool dropXoff = false;               ///< XON and XOFF are counted but never sent
    std::int64_t powerCutAfter = -1;     ///< plot-data bytes after which the power goes; -1 never
    Nanos powerOffFor = 0;               ///< how long a power cut leaves the plotter off

    std::string capture;
    std::string stats;
    std::string preview;
    std::string strokes;         ///< the stroke file; "" none
    bool strokesAppend = false;  ///< add to the stroke file instead of starting it afresh
    std::string modemLines;
    LineSchedule lines[LINE_COUNT];
};

/// What parse_options found: an error text, a request for help, or neither.
struct ParseOutcome {
    bool ok = true;
    bool help = false;
    std::string error;
};

/// Fills `options` from argv[1..argc-1]; on a bad or unknown option the
/// outcome carries the reason and `options` is partly filled.
ParseOutcome parse_options(int argc, const char* const* argv, Options& options);

/// The help text: every option with its meaning and default.
const char* usage_text();

}  // namespace penspool::vplotter
