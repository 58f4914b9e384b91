#include "transmit/buffer_query.h"

#include <string>

#include "core/settings.h"
#include "link/serial_kit.h"
#include "status/status_display.h"
#include "support/clock.h"
#include "transmit/exchange.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

struct ErrorMeaning {
    std::int16_t code;
    const char* meaning;
};
const ErrorMeaning ERROR_MEANINGS[] = {
    {0, "no error"},
    {10, "overlapping output instruction"},
    {11, "invalid byte after ESC ."},
    {12, "invalid byte in a device-control instruction"},
    {13, "parameter out of range"},
    {14, "too many parameters"},
    {15, "framing, parity or overrun error"},
    {16, "input buffer overflow"},
};

}  // namespace

bool buffer_query_chosen(const SendSession& session) {
    return session.settings.handshake == HANDSHAKE_BUFFER_QUERY;
}

SendResult begin_plot_queries(SendSession& session) {
    bool chosen = buffer_query_chosen(session);
    start_room_pacing(session, chosen);
    if (!chosen)
        return {};
    std::int32_t earlier = 0;
    return ask_plotter(session, QUERY_LAST_ERROR, &earlier);
}

SendResult await_buffer_empty(SendSession& session) {
    for (;;) {
        std::int32_t status = 0;
        if (SendResult asked = ask_plotter(session, QUERY_STATUS, &status);
            asked.end != SendEnd::DONE)
            return asked;
        if ((status & STATUS_BUFFER_EMPTY) != 0)
            break;
        std::int32_t room = 0;
        if (SendResult asked = ask_plotter(session, QUERY_FREE_ROOM, &room);
            asked.end != SendEnd::DONE)
            return asked;
        // The most room the plotter ever reported is its buffer's size.
        std::int32_t size = session.exchange.pacing.largestRoom;
        show_plotter_report(session, PlotterReport::HOLDS, size > room ? size - room : 0);
        keep_record_current(session);
        if (SendResult waited = wait_with_keys(session, FINISH_POLL_MS);
            waited.end != SendEnd::DONE)
            return waited;
    }
    return {};
}

SendResult await_plot_finished(SendSession& session) {
    if (SendResult drawn = await_buffer_empty(session); drawn.end != SendEnd::DONE)
        return drawn;
    std::int32_t code = 0;
    SendResult asked = ask_plotter(session, QUERY_LAST_ERROR, &code);
    start_room_pacing(session, false);
    std::int16_t error = code > INT16_MAX ? INT16_MAX : static_cast<std::int16_t>(code);
    if (asked.end != SendEnd::DONE || error == 0)
        return asked;
    return {SendEnd::PLOTTER_ERROR, error};
}

namespace {

// The user has said stop, so keys that come now mean nothing more: one
// that waits is read, since the kit takes no bytes while a key waits.
void pass_over_keys(SendSession& session) {
    if (kit_key_waiting(session.link.kit) != 0)
        kit_read_key(session.link.kit);
    show_modem_lamps(session);
}

// Waits until the line has carried what was handed over before, so that a
// run handed over next goes out in one piece: false when the line is gone
// or `deadline` passed first.
bool wait_line_empty(SendSession& session, Nanos deadline) {
    for (;;) {
        std::int16_t answer = kit_wait_sent(session.link.kit, session.settings.port);
        if (answer == 0)
            return true;
        if (answer == KIT_LINE_GONE || monotonic_now(session) >= deadline)
            return false;
        pass_over_keys(session);
    }
}

// Hands `stop` over whatever keys come: true once all of it went, false
// when the line is gone or `deadline` passed first.
bool hand_over_stop(SendSession& session, const std::string& stop, Nanos deadline) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stop.data());
    auto n = static_cast<std::int16_t>(stop.size());
    while (n > 0 && monotonic_now(session) < deadline) {
        std::int16_t taken = kit_send_bytes(session.link.kit, session.settings.port, bytes, n);
        if (taken == KIT_LINE_GONE)
            return false;
        if (taken > 0) {
            bytes += taken;
            n = static_cast<std::int16_t>(n - taken);
            continue;
        }
        pass_over_keys(session);
    }
    return n == 0;
}

}  // namespace

void stop_plotter_drawing(SendSession& session) {
    // The resume record goes on from what the plotter held as it threw it
    // away, so the question goes in one run with the discard, right before
    // it, once the line is empty: an answer read first would let the
    // plotter draw on until the discard came. Only a plotter that has
    // answered before and was sent some of the file is asked, and never
    // inside a device-control instruction of the plot's, which the question
    // would break.
    // A plotter that answered before and gives no answer now may have lost
    // power, and with it the stroke it was drawing at its last answer.
    const RoomPacing& pacing = session.exchange.pacing;
    const bool mayAsk = resume_feed_on(session) && session.resume.tracker.handed > 0 &&
                        pacing.lastRoom >= 0 && pacing.stream == ControlPosition::BETWEEN;
    bool asking = mayAsk && prepare_question(session, QUERY_FREE_ROOM).end == SendEnd::DONE;
    asking =
        asking && wait_line_empty(session, monotonic_now(session) + STOP_SEND_MS * MILLISECOND);
    std::string stop =
        std::string(asking ? QUERY_FREE_ROOM : "") + discard_sequence(pacing) + "PU;";
    std::int32_t room = 0;
    if (hand_over_stop(session, stop, monotonic_now(session) + STOP_SEND_MS * MILLISECOND) &&
        asking && read_answer_once(session, QUERY_FREE_ROOM, &room).end == SendEnd::DONE)
        feed_plotter_stopped(session);
    else if (mayAsk)
        feed_plotter_silent(session);
    start_room_pacing(session, false);
}

const char* plotter_error_meaning(std::int16_t code) {
    for (const ErrorMeaning& e : ERROR_MEANINGS) {
        if (e.code == code)
            return e.meaning;
    }
    return "an error of the plotter's own (see its manual)";
}

}  // namespace penspool
