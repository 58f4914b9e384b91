#include "transmit/filter.h"

#include <cstring>

#include "core/settings.h"
#include "transmit/exchange.h"
#include "transmit/plot_origin.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

// 13: ESC plus the 12 characters of "<PLOT ORIGIN", without the terminator.
constexpr std::int16_t MARKER_LENGTH = sizeof ORIGIN_MARKER - 1;
constexpr auto MARKER_START = static_cast<std::uint8_t>(ORIGIN_MARKER[0]);
constexpr std::uint8_t END_OF_DIRECTIVE = ';';
constexpr std::uint8_t ACKNOWLEDGE_PROMPT = '>';

constexpr std::uint8_t DEVICE_CONTROL = '.';
constexpr std::uint8_t DRAWING_END = ')';
constexpr const char FRAME_END_HELD[] = "\x1b.";
constexpr std::int16_t FRAME_END_HELD_LENGTH = sizeof FRAME_END_HELD - 1;

std::int16_t held_marker_bytes(SendSession& session) {
    return session.filter.matchIndex < MARKER_LENGTH ? session.filter.matchIndex : MARKER_LENGTH;
}

bool continues_marker(SendSession& session, std::uint8_t byte) {
    return session.filter.matchIndex >= 0 && session.filter.matchIndex < MARKER_LENGTH &&
           byte == static_cast<std::uint8_t>(ORIGIN_MARKER[session.filter.matchIndex]);
}

// A whole marker plus the byte that broke the match: 13 + 1 = 14.
constexpr std::int16_t HELD_MAX = MARKER_LENGTH + 1;

// The bytes held so far, then the byte that showed they were no marker. The
// first goes out on the pacing already spent for the breaking byte; each
// later one after a delay of its own.
SendResult release_held_bytes(SendSession& session, const char* held, std::int16_t count,
                              std::uint8_t breaking) {
    std::uint8_t bytes[HELD_MAX];
    std::memcpy(bytes, held, static_cast<std::size_t>(count));
    bytes[count] = breaking;
    if (SendResult result = send_byte(session, bytes[0]); result.end != SendEnd::DONE)
        return result;
    return send_paced(session, bytes + 1, count);
}

// Written at matchIndex rather than after the text's terminator, so a NUL byte
// in the directive still counts as collected and ends the text handed on.
void collect(SendSession& session, std::uint8_t byte) {
    char* text = session.filter.originText.data();
    text[session.filter.matchIndex] = static_cast<char>(byte);
    text[session.filter.matchIndex + 1] = '\0';
    ++session.filter.matchIndex;
}

// True when sending `byte` in `filterState` is all there is to do: no
// marker, block or acknowledgement turns on it.
bool plain(std::uint8_t byte, std::int16_t filterState, const PlotSettings& settings) {
    switch (filterState) {
        case FILTER_SCAN:
            // With ackNak on, sync and prompt bytes must be met singly: one opens a block, the
            // other waits for an answer before anything more is sent.
            return !(settings.originDirective != 0 && byte == MARKER_START) &&
                   !(settings.ackNak != 0 &&
                     (byte == settings.syncChar || byte == ACKNOWLEDGE_PROMPT));
        case FILTER_BLOCK:
            return byte != settings.eomChar;
        // These states hold bytes back or store them, so a run here would send what must wait.
        case FILTER_MATCH:
        case FILTER_COLLECT:
        case FILTER_FRAME_END:
            return false;
        default:
            return true;
    }
}

// How many bytes from `at` on are plain and can go to the kit as one run.
// With a pacing delay every byte waits on its own, so there are no runs.
std::int16_t plain_run(const std::uint8_t* bytes, std::int16_t n, std::int16_t at,
                       std::int16_t filterState, const PlotSettings& settings) {
    if (settings.delay > 0)
        return 0;
    std::int16_t end = at;
    while (end < n && plain(bytes[end], filterState, settings)) ++end;
    return static_cast<std::int16_t>(end - at);
}

}  // namespace

SendResult filter_bytes(SendSession& session, const std::uint8_t* bytes, std::int16_t n,
                        std::int16_t* filterState) {
    const PlotSettings& settings = session.settings;
    // The chunk holds the file bytes read last.
    const std::int64_t chunkAt = session.file.bytesRead - n;
    for (std::int16_t i = 0; i < n; ++i) {
        feed_file_bytes(session, chunkAt + i);
        if (std::int16_t run = plain_run(bytes, n, i, *filterState, settings); run > 0) {
            if (SendResult result = send_bytes(session, bytes + i, run);
                result.end != SendEnd::DONE)
                return result;
            i = static_cast<std::int16_t>(i + run - 1);
            continue;
        }
        std::uint8_t byte = bytes[i];
        if (SendResult paced = pace_byte(session); paced.end != SendEnd::DONE)
            return paced;
        switch (*filterState) {
            case FILTER_SCAN:
                if (settings.originDirective != 0 && byte == MARKER_START) {
                    session.filter.matchIndex = 1;
                    *filterState = FILTER_MATCH;
                    break;
                }
                if (SendResult result = send_byte(session, byte); result.end != SendEnd::DONE)
                    return result;
                if (settings.ackNak != 0) {
                    if (byte == settings.syncChar) {
                        *filterState = FILTER_BLOCK;
                    } else if (byte == ACKNOWLEDGE_PROMPT) {
                        if (SendResult result = await_acknowledgement(session);
                            result.end != SendEnd::DONE)
                            return result;
                    }
                }
                break;
            case FILTER_BLOCK:
                if (SendResult result = send_byte(session, byte); result.end != SendEnd::DONE)
                    return result;
                if (byte == settings.eomChar)
                    *filterState = FILTER_SCAN;
                break;
            case FILTER_MATCH:
                if (continues_marker(session, byte)) {
                    if (++session.filter.matchIndex == MARKER_LENGTH) {
                        *filterState = FILTER_COLLECT;
                        session.filter.matchIndex = 0;
                        session.filter.originText.clear();
                    }
                    break;
                }
                // A frame that is not the last ends where the drawing does,
                // at ESC ".)", which may come in the next call.
                if (settings.framesLeft != 0 && session.filter.matchIndex == 1 &&
                    byte == DEVICE_CONTROL) {
                    session.filter.matchIndex = 0;
                    *filterState = FILTER_FRAME_END;
                    break;
                }
                feed_file_bytes(session, chunkAt + i - held_marker_bytes(session));
                if (SendResult result = release_held_bytes(session, ORIGIN_MARKER,
                                                           held_marker_bytes(session), byte);
                    result.end != SendEnd::DONE)
                    return result;
                session.filter.matchIndex = 0;
                *filterState = FILTER_SCAN;
                break;
            case FILTER_FRAME_END:
                *filterState = FILTER_SCAN;
                if (byte == DRAWING_END)
                    return {SendEnd::PASS_ENDED};
                feed_file_bytes(session, chunkAt + i - FRAME_END_HELD_LENGTH);
                if (SendResult result =
                        release_held_bytes(session, FRAME_END_HELD, FRAME_END_HELD_LENGTH, byte);
                    result.end != SendEnd::DONE)
                    return result;
                break;
            case FILTER_COLLECT:
                if (byte == END_OF_DIRECTIVE) {
                    const std::int64_t length = MARKER_LENGTH + session.filter.matchIndex + 1;
                    feed_inserted_bytes(session, chunkAt + i + 1 - length, length);
                    if (SendResult result = apply_plot_origin(
                            session, session.filter.originText.c_str(), session.filter.repeatPass);
                        result.end != SendEnd::DONE)
                        return result;
                    *filterState = FILTER_SCAN;
                    session.filter.matchIndex = 0;
                    break;
                }
                if (session.filter.matchIndex < 0 || session.filter.matchIndex >= ORIGIN_TEXT_MAX) {
                    return {SendEnd::INCOMPLETE, SHORTFALL_UNSAID};
                }
                collect(session, byte);
                break;
            default:
                if (SendResult result = send_byte(session, byte); result.end != SendEnd::DONE)
                    return result;
                break;
        }
    }
    return {};
}

SendResult filter_end(SendSession& session, std::int16_t* filterState) {
    const char* held = nullptr;
    std::int16_t count = 0;
    // A directive without its end cannot be placed, and what was collected
    // of it is no plot data.
    if (*filterState == FILTER_COLLECT) {
        *filterState = FILTER_SCAN;
        session.filter.matchIndex = 0;
        return {SendEnd::INCOMPLETE, SHORTFALL_DIRECTIVE_UNFINISHED};
    }
    if (*filterState == FILTER_MATCH) {
        held = ORIGIN_MARKER;
        count = held_marker_bytes(session);
    } else if (*filterState == FILTER_FRAME_END) {
        held = FRAME_END_HELD;
        count = FRAME_END_HELD_LENGTH;
    }
    if (count == 0)
        return {};
    *filterState = FILTER_SCAN;
    session.filter.matchIndex = 0;
    feed_file_bytes(session, session.file.bytesRead - count);
    return send_paced(session, reinterpret_cast<const std::uint8_t*>(held), count);
}

}  // namespace penspool
