#include "plotter_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "replies.h"

namespace penspool::vplotter {
namespace {

constexpr Nanos NANOS_PER_S = 1000000000;
// While bytes are plotted the loop looks in this often, so answers go out
// close to when their instruction is plotted without a wake-up per byte.
constexpr Nanos DRAIN_TICK = 2000000;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::int32_t STATUS_BUFFER_EMPTY = 8;

Nanos drain_time(const PlotterModel& m, std::int64_t k) {
    const std::int64_t rate = m.options->plotRate;
    __int128 span = (static_cast<__int128>(k) * NANOS_PER_S + rate - 1) / rate;
    return m.drainOrigin + static_cast<Nanos>(span);
}

bool power_off(const PlotterModel& m, Nanos t) {
    return m.offUntil >= 0 && t < m.offUntil;
}

void update_handshake(PlotterModel& m, Nanos t) {
    const Options& o = *m.options;
    if (power_off(m, t))
        return;
    if (m.holdActive && m.holdEnds >= 0 && t >= m.holdEnds)
        m.holdActive = false;
    if (o.handshake == Handshake::XON_XOFF) {
        std::int64_t free = o.bufferBytes - static_cast<std::int64_t>(m.buffer.size());
        if (!m.bufferFull && free <= o.xoffAt) {
            m.bufferFull = true;
        } else if (m.bufferFull && free >= o.xonAt) {
            m.bufferFull = false;
        }
    }
    bool wantXoff = m.bufferFull || m.holdActive;
    // An adapter that drops XOFF drops XON too; the plotter still counts both.
    if (wantXoff && !m.xoffInEffect) {
        if (!o.dropXoff)
            m.control += XOFF;
        m.stats.xoffCount++;
        m.stats.bytesAfterXoff.push_back(0);
        m.xoffInEffect = true;
        m.xoffWrittenAt = -1;
    } else if (!wantXoff && m.xoffInEffect) {
        if (!o.dropXoff)
            m.control += XON;
        m.stats.xonCount++;
        m.xoffInEffect = false;
    }
}

void queue_reply(PlotterModel& m, Nanos t, std::string text, ReplyKind kind) {
    if (!text.empty())
        m.replies.push_back({t + m.options->replyDelay, std::move(text), kind});
}

void answer_waiting_size(PlotterModel& m, Nanos t) {
    for (; m.sizeAnswersWaiting > 0; --m.sizeAnswersWaiting)
        queue_reply(m, t, query_reply_text('L', m.options->bufferBytes, *m.options),
                    ReplyKind::ESC_L);
}

// The plotter acts on a byte when it leaves the buffer, so an answer comes
// only after everything sent before its instruction has been plotted.
void act_on_plotted(PlotterModel& m, std::uint8_t b, Nanos t) {
    const Options& o = *m.options;
    HpglEvent event = feed_hpgl(m.parser, b);
    if (event.ended != 0)
        queue_reply(m, t, reply_text(event.ended, o), ReplyKind::OUTPUT);
    if (o.handshake != Handshake::ACK_NAK)
        return;
    if (m.inBlock) {
        if (b == o.blockClose)
            m.inBlock = false;
    } else if (b == o.blockOpen) {
        m.inBlock = true;
    } else if (b == '>') {
        queue_reply(m, t, acknowledgement_text(o), ReplyKind::ACKNOWLEDGEMENT);
    }
}

std::uint8_t take_plotted(PlotterModel& m, Nanos t) {
    std::uint8_t b = m.buffer.front();
    m.buffer.pop_front();
    if (m.keepMarks) {
        m.plottedByteNumber = m.bufferedByteNumbers.front();
        m.bufferedByteNumbers.pop_front();
    }
    m.drainedSinceOrigin++;
    m.stats.bytesPlotted++;
    m.stats.lastPlotted = t;
    if (m.keepPlotted)
        m.plotted += static_cast<char>(b);
    if (m.buffer.empty())
        m.draining = false;
    return b;
}

bool draws(const PlotterModel& m) {
    return m.options->drawSpeed.on;
}

bool follows_pen(const PlotterModel& m) {
    return draws(m) || m.keepMarks;
}

// The pen's marks are done one after the other, at the times it reaches
// their ends.
void note_marks(PlotterModel& m, Nanos t) {
    for (const PenMark& mark : m.pen.marks)
        m.marksUnderWay.push_back({t + static_cast<Nanos>(std::llround(mark.seconds * NANOS_PER_S)),
                                   m.plottedByteNumber, mark});
    m.pen.marks.clear();
}

void finish_marks(PlotterModel& m, Nanos upTo) {
    while (!m.marksUnderWay.empty() && m.marksUnderWay.front().due <= upTo) {
        const MarkUnderWay& done = m.marksUnderWay.front();
        m.strokeLog.push_back({LogEntryKind::MARK, done.mark, done.byte, 0});
        m.marksUnderWay.pop_front();
    }
}

// The pen is busy from `t` for `seconds`.
void spend_pen(PlotterModel& m, double seconds, Nanos t) {
    if (seconds <= 0)
        return;
    m.penFreeAt = t + static_cast<Nanos>(std::llround(seconds * NANOS_PER_S));
    m.stats.drawSeconds += seconds;
    m.stats.lastDrawn = m.penFreeAt;
}

// The pen takes each plotted byte; the next byte leaves the buffer only once
// the pen is done with what this one completed.
void draw_plotted(PlotterModel& m, std::uint8_t b, Nanos t) {
    if (!follows_pen(m))
        return;
    double seconds = draw_byte(m.pen, b);
    note_marks(m, t);
    if (draws(m))
        spend_pen(m, seconds, t);
}

void plot_one(PlotterModel& m, Nanos t) {
    std::uint8_t b = take_plotted(m, t);
    act_on_plotted(m, b, t);
    draw_plotted(m, b, t);
    if (m.buffer.empty())
        answer_waiting_size(m, t);
    update_handshake(m, t);
}

// Plots what the pen is free for by `now`; the bytes waiting arrived by the
// model's time.
void drain_drawing(PlotterModel& m, Nanos now) {
    while (!m.buffer.empty()) {
        Nanos t = std::max(m.penFreeAt, m.now);
        if (t > now)
            break;
        plot_one(m, t);
    }
}

void buffer_byte(PlotterModel& m, std::uint8_t b, Nanos at) {
    const Options& o = *m.options;
    m.dataBytes++;
    if (o.injectedError != 0 && m.dataBytes == o.injectErrorAfter)
        m.ioError = o.injectedError;
    if (static_cast<std::int64_t>(m.buffer.size()) >= o.bufferBytes) {
        m.stats.bytesLost++;
        m.ioError = IO_ERROR_BUFFER_OVERFLOW;
        if (o.powerCutAfter == m.dataBytes)
            cut_power(m, at);
        return;
    }
    if (!m.draining) {
        m.draining = true;
        m.drainOrigin = at;
        m.drainedSinceOrigin = 0;
    }
    m.buffer.push_back(b);
    if (m.keepMarks)
        m.bufferedByteNumbers.push_back(m.dataBytes);
    if (draws(m))
        drain_drawing(m, at);
    else if (o.plotRate == 0)
        plot_one(m, at);
    if (o.powerCutAfter == m.dataBytes)
        cut_power(m, at);
}

// A held ESC is neither plot data nor device control yet.
void count_device_control(PlotterModel& m) {
    m.stats.deviceControlBytes = m.stats.bytesReceived - m.dataBytes - (holds_escape(m.io) ? 1 : 0);
}

// ESC .K: the drawing is abandoned with the instruction it was in.
void discard_buffer(PlotterModel& m, Nanos t) {
    m.stats.bufferDiscards++;
    m.stats.bytesDiscarded += static_cast<std::int64_t>(m.buffer.size());
    m.buffer.clear();
    m.bufferedByteNumbers.clear();
    m.draining = false;
    m.parser.state = HpglState::GROUND;
    m.pen.place = MotionPlace::IDLE;
    for (std::size_t& start : m.connectionStarts) start = std::min(start, m.plotted.size());
    answer_waiting_size(m, t);
}

void carry_out(PlotterModel& m, char instruction, Nanos t) {
    const Options& o = *m.options;
    const std::int64_t held = static_cast<std::int64_t>(m.buffer.size());
    switch (instruction) {
        case 'B':
            queue_reply(m, t, query_reply_text('B', o.bufferBytes - held, o), ReplyKind::ESC_B);
            break;
        case 'L':
            m.sizeAnswersWaiting++;
            if (held == 0 || !o.sizeWhenEmpty)
                answer_waiting_size(m, t);
            break;
        case 'E':
            queue_reply(m, t, query_reply_text('E', m.ioError, o), ReplyKind::ESC_E);
            m.ioError = IO_ERROR_NONE;
            break;
        case 'O':
            queue_reply(
                m, t,
                query_reply_text('O', (held == 0 ? STATUS_BUFFER_EMPTY : 0) | o.injectedStatus, o),
                ReplyKind::ESC_O);
            break;
        case 'K':
            discard_buffer(m, t);
            break;
        default:
            // Plotter on and off, the handshake and output settings: taken off
            // the line and not modelled.
            break;
    }
}

void set_line(PlotterModel& m, int line, bool on, Nanos t) {
    if (m.lineOn[line] == on)
        return;
    m.lineOn[line] = on;
    m.lineOffSince[line] = t;
    m.linesChanged = true;
}

void run_timers(PlotterModel& m, Nanos now) {
    for (int line = 0; line < LINE_COUNT; ++line) {
        Nanos highAfter = m.options->lines[line].highAfter;
        if (!m.lineOn[line] && highAfter >= 0 && now >= m.lineOffSince[line] + highAfter)
            set_line(m, line, true, now);
    }
    update_handshake(m, now);
}

void count_reached(PlotterModel& m, Nanos at) {
    const Options& o = *m.options;
    std::int64_t count = m.stats.bytesReceived;
    if (!m.holdStarted && o.holdXoffAfter >= 0 && count >= o.holdXoffAfter) {
        m.holdStarted = true;
        m.holdActive = true;
        m.holdEnds = o.holdXoffFor >= 0 ? at + o.holdXoffFor : -1;
    }
    for (int line = 0; line < LINE_COUNT; ++line)
        if (o.lines[line].lowAfterBytes == count)
            set_line(m, line, false, at);
    if (o.hangupAfter >= 0 && count >= o.hangupAfter)
        m.hangupDue = true;
}

std::int64_t* answer_count(PlotterStats& s, ReplyKind kind) {
    switch (kind) {
        case ReplyKind::OUTPUT:
            return &s.repliesSent;
        case ReplyKind::ACKNOWLEDGEMENT:
            return &s.acknowledgementsSent;
        case ReplyKind::ESC_B:
            return &s.escBAnswers;
        case ReplyKind::ESC_L:
            return &s.escLAnswers;
        case ReplyKind::ESC_E:
            return &s.escEAnswers;
        case ReplyKind::ESC_O:
            return &s.escOAnswers;
    }
    return &s.repliesSent;
}

}  // namespace

void start_model(PlotterModel& m, const Options& options, Nanos now, bool keepPlotted,
                 bool keepMarks) {
    m = PlotterModel();
    m.options = &options;
    m.now = now;
    m.keepPlotted = keepPlotted;
    m.keepMarks = keepMarks;
    m.stats.started = now;
    if (follows_pen(m))
        start_pen_motion(m.pen, options.drawSpeed, options.p1p2, keepMarks);
    for (int line = 0; line < LINE_COUNT; ++line) {
        m.lineOn[line] = !options.lines[line].lowAtStart;
        m.lineOffSince[line] = now;
    }
}

void advance_model(PlotterModel& m, Nanos now) {
    now = std::max(now, m.now);
    if (draws(m)) {
        drain_drawing(m, now);
    } else if (m.options->plotRate > 0) {
        while (!m.buffer.empty()) {
            Nanos t = drain_time(m, m.drainedSinceOrigin + 1);
            if (t > now)
                break;
            plot_one(m, t);
        }
    } else {
        while (!m.buffer.empty()) plot_one(m, now);
    }
    run_timers(m, now);
    finish_marks(m, now);
    m.now = now;
}

void receive_byte(PlotterModel& m, std::uint8_t b, Nanos at) {
    advance_model(m, at);
    at = m.now;
    PlotterStats& s = m.stats;
    s.bytesReceived++;
    if (s.firstByte < 0)
        s.firstByte = at;
    else
        s.arrivalGaps.push_back(at - s.lastByte);
    s.lastByte = at;
    // Bytes that arrive before the XOFF is on the line were sent before the
    // sender could have seen it.
    if (m.xoffInEffect && m.xoffWrittenAt >= 0 && at >= m.xoffWrittenAt)
        s.bytesAfterXoff.back()++;
    if (!m.lineOn[LINE_CTS] || !m.lineOn[LINE_DSR])
        s.bytesWhileCtsOrDsrOff++;
    if (power_off(m, at)) {
        s.bytesWhileOff++;
        count_reached(m, at);
        return;
    }
    ControlStep step = feed_device_control(m.io, b);
    for (std::int16_t i = 0; i < step.dataCount; ++i) buffer_byte(m, step.data[i], at);
    if (step.error != IO_ERROR_NONE)
        m.ioError = step.error;
    if (step.instruction != 0)
        carry_out(m, step.instruction, at);
    count_device_control(m);
    count_reached(m, at);
    update_handshake(m, at);
}

void start_connection(PlotterModel& m) {
    if (m.keepPlotted)
        m.connectionStarts.push_back(m.plotted.size() + m.buffer.size());
    if (m.keepMarks)
        m.strokeLog.push_back({LogEntryKind::CONNECTION, {}, m.dataBytes + 1, 0});
}

void cut_power(PlotterModel& m, Nanos at) {
    advance_model(m, at);
    at = m.now;
    PlotterStats& s = m.stats;
    s.powerCuts++;
    std::int64_t lost = static_cast<std::int64_t>(m.marksUnderWay.size());
    s.marksCut += lost;
    m.marksUnderWay.clear();
    if (m.keepMarks)
        m.strokeLog.push_back({LogEntryKind::POWER_CUT, {}, m.dataBytes, lost});
    // An ESC held back is plot data that never reached the buffer.
    if (holds_escape(m.io)) {
        m.dataBytes++;
        s.bytesLostToPowerCut++;
    }
    s.bytesLostToPowerCut += static_cast<std::int64_t>(m.buffer.size());
    m.buffer.clear();
    m.bufferedByteNumbers.clear();
    m.draining = false;
    m.parser = HpglParser();
    m.io = DeviceControlParser();
    m.ioError = IO_ERROR_NONE;
    m.sizeAnswersWaiting = 0;
    m.inBlock = false;
    m.bufferFull = false;
    m.xoffInEffect = false;
    m.xoffWrittenAt = -1;
    m.control.clear();
    m.replies.clear();
    if (follows_pen(m))
        start_pen_motion(m.pen, m.options->drawSpeed, m.options->p1p2, m.keepMarks);
    m.penFreeAt = at;
    if (m.options->powerOffFor > 0)
        m.offUntil = at + m.options->powerOffFor;
    // The preview starts a new picture, as the plotter starts afresh; a
    // sender whose first bytes were still buffered starts here too.
    for (std::size_t& start : m.connectionStarts) start = std::min(start, m.plotted.size());
    if (m.keepPlotted)
        m.connectionStarts.push_back(m.plotted.size());
    count_device_control(m);
}

std::vector<StrokeLogEntry> take_stroke_log(PlotterModel& m) {
    std::vector<StrokeLogEntry> done;
    done.swap(m.strokeLog);
    return done;
}

Nanos next_model_event(const PlotterModel& m) {
    const Options& o = *m.options;
    Nanos next = -1;
    auto consider = [&next](Nanos t) {
        if (t >= 0 && (next < 0 || t < next))
            next = t;
    };
    if (!m.buffer.empty() && draws(m))
        consider(m.penFreeAt);
    if (!m.buffer.empty() && o.plotRate > 0) {
        consider(std::max(drain_time(m, m.drainedSinceOrigin + 1), m.now + DRAIN_TICK));
        if (m.bufferFull) {
            std::int64_t free = o.bufferBytes - static_cast<std::int64_t>(m.buffer.size());
            consider(drain_time(m, m.drainedSinceOrigin + (o.xonAt - free)));
        }
    }
    if (m.holdActive)
        consider(m.holdEnds);
    for (int line = 0; line < LINE_COUNT; ++line)
        if (!m.lineOn[line] && o.lines[line].highAfter >= 0)
            consider(m.lineOffSince[line] + o.lines[line].highAfter);
    if (!m.replies.empty())
        consider(m.replies.front().due);
    return next;
}

std::string take_control(PlotterModel& m) {
    std::string out;
    out.swap(m.control);
    return out;
}

void note_xoff_written(PlotterModel& m, Nanos at) {
    if (m.xoffInEffect && m.xoffWrittenAt < 0)
        m.xoffWrittenAt = at;
}

std::string take_due_replies(PlotterModel& m, Nanos now) {
    std::string out;
    while (!m.replies.empty() && m.replies.front().due <= now) {
        PendingReply& reply = m.replies.front();
        out += reply.text;
        (*answer_count(m.stats, reply.kind))++;
        m.replies.pop_front();
    }
    return out;
}

void drop_pending_output(PlotterModel& m) {
    m.control.clear();
    m.replies.clear();
    m.sizeAnswersWaiting = 0;
}

void finish_model(PlotterModel& m) {
    // An ESC at the very end never learnt what follows: it is plot data.
    if (holds_escape(m.io)) {
        m.io = DeviceControlParser();
        buffer_byte(m, ESC, m.now);
        count_device_control(m);
    }
    m.stats.ioError = m.ioError;
    while (!m.buffer.empty()) {
        Nanos t = m.options->plotRate > 0 ? std::max(m.now, drain_time(m, m.drainedSinceOrigin + 1))
                  : draws(m)              ? std::max(m.now, m.penFreeAt)
                                          : m.now;
        draw_plotted(m, take_plotted(m, t), t);
    }
    if (follows_pen(m)) {
        Nanos t = std::max(m.now, m.penFreeAt);
        double seconds = finish_drawing(m.pen);
        note_marks(m, t);
        if (draws(m))
            spend_pen(m, seconds, t);
    }
    finish_marks(m, INT64_MAX);
}

std::int64_t bytes_until_hangup(const PlotterModel& m) {
    if (m.options->hangupAfter < 0)
        return -1;
    return std::max<std::int64_t>(0, m.options->hangupAfter - m.stats.bytesReceived);
}

}  // namespace penspool::vplotter
