// The plotter itself, apart from any line: an input buffer filled by arriving
// bytes and drained at the plotting rate, the XON/XOFF or ACK/NAK handshake,
// the answers to output instructions, the held XOFF and the plotter-driven
// modem lines. Its I/O processor takes the device-control instructions out
// of the line as they arrive and acts on them at once: it answers the
// queries ESC .B, .L, .E and .O from the buffer as it is at that moment and
// empties the buffer on ESC .K. Time is handed in, so the model runs the
// same under a test as on a pty. Bytes to send back collect in two queues:
// handshake bytes, which go out at once, and answers, each due at its own
// time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "device_control.h"
#include "hpgl_parser.h"
#include "options.h"
#include "pen_motion.h"

namespace penspool::vplotter {

constexpr char XON = 0x11;
constexpr char XOFF = 0x13;

/// What happened over a run; the model fills the byte and handshake counts,
/// the run loop the rest.
struct PlotterStats {
    std::int64_t bytesReceived = 0;
    std::int64_t bytesLost = 0;
    std::int64_t bytesPlotted = 0;
    std::int64_t xoffCount = 0;
    std::int64_t xonCount = 0;
    /// One entry per XOFF: bytes that arrived once it was on the line.
    std::vector<std::int64_t> bytesAfterXoff;
    Nanos firstByte = -1;
    Nanos lastByte = -1;
    /// One entry per byte after the first: the time since the byte before.
    std::vector<Nanos> arrivalGaps;
    Nanos lastPlotted = -1;  ///< when the last byte left the buffer
    double drawSeconds = 0;  ///< --draw-speed: the time the pen spent on the strokes
    Nanos lastDrawn = -1;    ///< --draw-speed: when the pen finished its last stroke
    std::int64_t repliesSent = 0;
    std::int64_t acknowledgementsSent = 0;
    std::int64_t escBAnswers = 0;         ///< answers to ESC .B (free bytes) sent
    std::int64_t escLAnswers = 0;         ///< to ESC .L (buffer size)
    std::int64_t escEAnswers = 0;         ///< to ESC .E (last I/O error)
    std::int64_t escOAnswers = 0;         ///< to ESC .O (status)
    std::int64_t bufferDiscards = 0;      ///< ESC .K obeyed
    std::int64_t bytesDiscarded = 0;      ///< bytes ESC .K took out of the buffer
    std::int64_t deviceControlBytes = 0;  ///< bytes of device-control instructions
    std::int64_t powerCuts = 0;
    std::int64_t bytesLostToPowerCut = 0;  ///< plot data a power cut took out of the buffer
    std::int64_t bytesWhileOff = 0;        ///< bytes that came while the power was off
    std::int64_t marksCut = 0;             ///< marks a power cut stopped before they were done
    std::int16_t ioError = 0;              ///< the I/O error nobody read, at the end
    std::int64_t bytesWhileCtsOrDsrOff = 0;
    Nanos started = 0;
    Nanos ended = 0;
    std::int64_t connections = 0;
    bool hungUp = false;
    int finalDtr = -1;  ///< DTR as the sender left it: 1, 0, or -1 unknown
    int finalRts = -1;
};

/// What an answer answers, for the counts.
enum class ReplyKind : std::uint8_t { OUTPUT, ACKNOWLEDGEMENT, ESC_B, ESC_L, ESC_E, ESC_O };

/// An answer waiting for its time.
struct PendingReply {
    Nanos due = 0;
    std::string text;
    ReplyKind kind = ReplyKind::OUTPUT;
};

/// What the stroke log holds, in order.
enum class LogEntryKind : std::uint8_t { MARK, CONNECTION, POWER_CUT };

/// One entry of the stroke log.
struct StrokeLogEntry {
    LogEntryKind kind = LogEntryKind::MARK;
    PenMark mark;  ///< MARK: what was drawn
    /// MARK: the byte of plot data (counted from 1 over the run, device
    /// control left out) that completed it; CONNECTION: the sender's first
    /// byte of plot data; POWER_CUT: the bytes of plot data received when
    /// the power went.
    std::int64_t byte = 0;
    std::int64_t lost = 0;  ///< POWER_CUT: marks under way that were never finished
};

/// A mark the pen is drawing, done at `due`.
struct MarkUnderWay {
    Nanos due = 0;
    std::int64_t byte = 0;
    PenMark mark;
};

/// The whole plotter state; set up with start_model.
struct PlotterModel {
    const Options* options = nullptr;
    Nanos now = 0;
    std::deque<std::uint8_t> buffer;
    bool draining = false;
    Nanos drainOrigin = 0;
    std::int64_t drainedSinceOrigin = 0;
    HpglParser parser;
    PenMotion pen;        ///< --draw-speed or marks kept: the pen that draws the plotted bytes
    Nanos penFreeAt = 0;  ///< --draw-speed: when the pen is done with what it has
    bool keepMarks = false;
    std::deque<std::int64_t> bufferedByteNumbers;  ///< marks kept: each buffered byte's number
    std::int64_t plottedByteNumber = 0;            ///< the number of the byte plotted last
    std::deque<MarkUnderWay> marksUnderWay;
    std::vector<StrokeLogEntry> strokeLog;  ///< marks kept: entries done, for the caller to take
    DeviceControlParser io;
    std::int16_t ioError = IO_ERROR_NONE;  ///< the last I/O error; reading it clears it
    std::int64_t dataBytes = 0;            ///< plot-data bytes received
    std::int64_t sizeAnswersWaiting = 0;   ///< ESC .L asked, held until the buffer is empty
    bool inBlock = false;
    bool bufferFull = false;  ///< between the XOFF and the XON threshold
    bool holdStarted = false;
    bool holdActive = false;
    Nanos holdEnds = -1;
    bool xoffInEffect = false;
    Nanos xoffWrittenAt = -1;  ///< when the XOFF in effect reached the line; -1 not yet
    bool lineOn[LINE_COUNT] = {true, true, true};
    Nanos lineOffSince[LINE_COUNT] = {0, 0, 0};
    bool linesChanged = false;
    bool hangupDue = false;
    Nanos offUntil = -1;  ///< after a power cut with --power-off-for: off until then
    bool keepPlotted = false;
    std::string plotted;                        ///< the bytes that left the buffer, when kept
    std::vector<std::size_t> connectionStarts;  ///< where in `plotted` each sender began
    std::string control;                        ///< XON/XOFF bytes to send now
    std::deque<PendingReply> replies;
    PlotterStats stats;
};

/// Resets `model` to an empty plotter at time `now`; `keepPlotted` keeps a
/// copy of every plotted byte (for the preview), `keepMarks` a log of what
/// the pen drew (for the stroke file).
void start_model(PlotterModel& model, const Options& options, Nanos now, bool keepPlotted,
                 bool keepMarks = false);

/// One byte arrives at `at` (taken as the model's time if earlier): a
/// device-control byte is acted on, plot data is buffered, or lost when the
/// buffer is full.
void receive_byte(PlotterModel& model, std::uint8_t byte, Nanos at);

/// Notes that a new sender's bytes begin here, for the preview and the
/// stroke log.
void start_connection(PlotterModel& model);

/// The plotter loses power at `at` and comes back at once: the buffer is
/// emptied, the marks under way are lost, and it reads on as at power-on
/// (pen up, no pen, at the origin, no scaling, every mode reset, no XOFF
/// in effect, no answer or error waiting). With --power-off-for it is off
/// that long first: the bytes that come meanwhile are lost and it neither
/// answers nor sends XON or XOFF.
void cut_power(PlotterModel& model, Nanos at);

/// Takes the stroke-log entries done so far.
std::vector<StrokeLogEntry> take_stroke_log(PlotterModel& model);

/// Moves the model's time on to `now`: plots, ends holds, changes lines.
void advance_model(PlotterModel& model, Nanos now);

/// The next time at which advance_model has something to do; -1 for none.
Nanos next_model_event(const PlotterModel& model);

/// Takes the handshake bytes to send now.
std::string take_control(PlotterModel& model);

/// Records that the last XOFF taken was written to the line at `at`; the
/// bytes that arrive from then on count against it.
void note_xoff_written(PlotterModel& model, Nanos at);

/// Takes the answers due by `now`, in order, and counts them as sent.
std::string take_due_replies(PlotterModel& model, Nanos now);

/// Forgets every byte not yet sent back (the sender has gone).
void drop_pending_output(PlotterModel& model);

/// Plots what is still buffered, at the times the plotting rate gives.
void finish_model(PlotterModel& model);

/// Bytes the plotter takes before it hangs up; -1 when it never does.
std::int64_t bytes_until_hangup(const PlotterModel& model);

}  // namespace penspool::vplotter
