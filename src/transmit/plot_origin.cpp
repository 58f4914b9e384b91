#include "transmit/plot_origin.h"

#include <cstdio>

#include "core/messages.h"
#include "core/settings.h"
#include "status/status_display.h"
#include "transmit/exchange.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

constexpr std::int16_t REPLY_SIZE = 80;
constexpr std::uint8_t CARRIAGE_RETURN = 13;
constexpr std::int16_t MODEL_HPGL2 = 50;
constexpr std::int16_t MODEL_HPLJET3 = 51;
constexpr std::int16_t MOST_FRAMES = INT16_MAX;

struct Directive {
    std::int16_t mode = 0;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct Rectangle {
    std::int32_t left = 0, bottom = 0, right = 0, top = 0;
};
struct Scale {
    std::int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Coordinates follow the plotter's signed 32-bit arithmetic: sums and
// differences are worked out in 64 bits and wrapped to 32 on purpose, so an
// odd coordinate gives the same result it always did and never overflows.
std::int32_t wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}
std::int32_t minus(std::int32_t a, std::int32_t b) {
    return wrap32(std::int64_t{a} - b);
}
std::int32_t plus(std::int32_t a, std::int32_t b) {
    return wrap32(std::int64_t{a} + b);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::int64_t held_within(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Reads up to `count` comma-separated numbers the way formatted input reads
// "%ld,%ld,...": blanks before each number are skipped, each comma must follow
// its number directly, and anything after the last is ignored. A number beyond
// the 32-bit range reads as just beyond it, whatever its length, so the caller
// can tell it from every 32-bit value. Returns how many were read.
std::int16_t scan_numbers(const char* text, std::int64_t* values, std::int16_t count) {
    constexpr std::int64_t BEYOND_RANGE = std::int64_t{INT32_MAX} + 2;
    const char* p = text;
    for (std::int16_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (*p != ',')
                return i;
            ++p;
        }
        while (is_blank(*p)) ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        if (!is_digit(*p))
            return i;
        std::int64_t magnitude = 0;
        for (; is_digit(*p); ++p) {
            if (magnitude < BEYOND_RANGE)
                magnitude = magnitude * 10 + (*p - '0');
        }
        values[i] = negative ? -magnitude : magnitude;
    }
    return count;
}

bool fits_32(std::int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}
std::int32_t held_32(std::int64_t value) {
    return static_cast<std::int32_t>(held_within(value, INT32_MIN, INT32_MAX));
}

// A directive's number beyond 32 bits is held at the nearest limit rather
// than wrapped, so it can never turn into a plausible value.
bool parse_directive(const char* text, Directive* d) {
    std::int64_t v[5] = {};
    if (scan_numbers(text, v, 5) < 5)
        return false;
    d->mode = static_cast<std::int16_t>(held_within(v[0], INT16_MIN, INT16_MAX));
    d->x1 = held_32(v[1]);
    d->y1 = held_32(v[2]);
    d->x2 = held_32(v[3]);
    d->y2 = held_32(v[4]);
    return true;
}

// A plotter's reply with a number that does not fit cannot be read: no
// limit it could be held at says where the plotter really is.
bool parse_rectangle(const char* text, Rectangle* r) {
    std::int64_t v[4] = {};
    if (scan_numbers(text, v, 4) < 4)
        return false;
    for (std::int64_t value : v) {
        if (!fits_32(value))
            return false;
    }
    *r = Rectangle{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                   static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
    return true;
}

SendResult rejected(std::int16_t code) {
    return {SendEnd::REJECTED, code};
}

// Sends `command` and reads its reply into `rect`: DONE, what ended the
// exchange, or REJECTED with `failure` when the reply is no rectangle (or
// too long to be one).
SendResult query(SendSession& session, const char* command, Rectangle* rect, std::int16_t failure) {
    if (SendResult sent = send_command(session, command); sent.end != SendEnd::DONE)
        return sent;
    char reply[REPLY_SIZE];
    SendResult read = read_plotter_reply(session, reply, REPLY_SIZE, CARRIAGE_RETURN);
    if (read.end == SendEnd::INCOMPLETE ||
        (read.end == SendEnd::DONE && !parse_rectangle(reply, rect)))
        return rejected(failure);
    return read;
}

// Only the first pass over a file counts the frames; a repeat pass meets the
// same directive again, and counting afresh would never let the passes end.
void count_frames(SendSession& session, std::int32_t width, bool repeatPass) {
    PlotSettings& settings = session.settings;
    if (settings.longAxis == 0 || is_hpgl2_model(settings) != 0 || repeatPass)
        return;
    std::int32_t frames = width / FRAME_LENGTH;
    settings.framesLeft = static_cast<std::int16_t>(frames > MOST_FRAMES ? MOST_FRAMES : frames);
}

bool place(const Directive& d, const Rectangle& p, Scale* scale) {
    std::int32_t across = minus(p.right, p.left);
    std::int32_t up = minus(p.top, p.bottom);
    switch (d.mode) {
        case ORIGIN_AT_P1:
            *scale = Scale{d.x1, plus(d.x1, across), d.y1, plus(d.y1, up)};
            return true;
        case ORIGIN_AT_P2:
            *scale = Scale{minus(d.x2, across), d.x2, minus(d.y2, up), d.y2};
            return true;
        case ORIGIN_FIT:
            *scale = Scale{d.x1, d.x2, d.y1, d.y2};
            return true;
        default:
            return false;
    }
}

}  // namespace

std::int16_t is_hpgl2_model(const PlotSettings& settings) {
    std::int16_t model = settings.model;
    return model == MODEL_HPGL2 || model == MODEL_HPLJET3 ? 1 : 0;
}

SendResult read_plotter_reply(SendSession& session, char* buffer, std::int16_t size,
                              std::uint8_t terminator) {
    constexpr SendResult TOO_LONG{SendEnd::INCOMPLETE, SHORTFALL_UNSAID};
    if (size <= 0)
        return TOO_LONG;
    for (std::int16_t used = 0;;) {
        std::uint8_t byte = 0;
        if (SendResult received = receive_byte(session, &byte); received.end != SendEnd::DONE)
            return received;
        buffer[used++] = static_cast<char>(byte);
        if (used == size)
            return TOO_LONG;
        if (byte == terminator) {
            buffer[used - 1] = '\0';
            return {};
        }
    }
}

SendResult apply_plot_origin(SendSession& session, const char* text, bool repeatPass) {
    Directive d;
    if (!parse_directive(text, &d))
        return rejected(ORIGIN_BAD_FORMAT);
    std::int32_t width = minus(d.x2, d.x1);
    std::int32_t height = minus(d.y2, d.y1);
    if (width < 0 || height < 0)
        return rejected(ORIGIN_BAD_FORMAT);
    count_frames(session, width, repeatPass);

    Rectangle hardClip;
    if (SendResult result = query(session, "OH;", &hardClip, ORIGIN_BAD_HARD_CLIP);
        result.end != SendEnd::DONE)
        return result;
    if (session.settings.longAxis == 0 && (minus(hardClip.right, hardClip.left) < width ||
                                           minus(hardClip.top, hardClip.bottom) < height)) {
        if (Answer answer = confirm_small_paper(session); answer != Answer::YES)
            return answer == Answer::NONE ? SendResult{SendEnd::UNANSWERED}
                                          : rejected(ORIGIN_DECLINED);
    }

    Rectangle points;
    if (SendResult result = query(session, "OP;", &points, ORIGIN_BAD_SCALE);
        result.end != SendEnd::DONE)
        return result;

    // No scaling is defined for other modes; the drawing would land anywhere.
    Scale scale;
    if (!place(d, points, &scale))
        return rejected(ORIGIN_BAD_FORMAT);
    char command[REPLY_SIZE];
    std::snprintf(command, sizeof command, "SC%ld,%ld,%ld,%ld;", static_cast<long>(scale.xmin),
                  static_cast<long>(scale.xmax), static_cast<long>(scale.ymin),
                  static_cast<long>(scale.ymax));
    note_directive_scale(session.resume.tracker, command);
    return send_command(session, command);
}

int origin_message_slot(std::int16_t code) {
    switch (code) {
        case ORIGIN_BAD_FORMAT:
            return MSG_BAD_FORMAT;
        case ORIGIN_BAD_HARD_CLIP:
            return MSG_BAD_HARD_CLIP;
        case ORIGIN_BAD_SCALE:
            return MSG_BAD_SCALE;
        default:
            return 0;
    }
}

}  // namespace penspool
