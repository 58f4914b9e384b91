#include "transmit/exchange.h"

#include <algorithm>
#include <cstring>

#include "core/settings.h"
#include "link/serial_kit.h"
#include "status/status_display.h"
#include "support/clock.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

constexpr std::uint8_t CTRL_C = 0x03;
// A refused byte is offered again at once; the keyboard is read again only
// when the counter, looked at before it grows, is above this.
constexpr std::int16_t REFUSALS_BEFORE_POLL = 10;
// Below this many rounds a sleep would overshoot by the scheduler's timer
// slack (about 50 microseconds), so the gap is measured on the clock instead.
constexpr std::int16_t SHORTEST_SLEEP_ROUNDS = 50;
constexpr Nanos ROUND = MICROSECOND;

std::int16_t port(const SendSession& session) {
    return session.settings.port;
}

/// How long a full plotter is given to draw before it is asked again.
constexpr int FULL_PLOTTER_WAIT_MS = 50;
/// How long a question the line refused waits before it is offered again.
constexpr int REFUSED_QUESTION_WAIT_MS = 10;
/// The slices of a wait, between looks at the keyboard.
constexpr int WAIT_SLICE_MS = 10;

bool passed(const SendSession& session, Nanos deadline) {
    return monotonic_now(session) >= deadline;
}

}  // namespace

std::int16_t poll_keyboard(SendSession& session) {
    // A cancel from another thread stops the file as the abort key does.
    if (session.cancel.made.load(std::memory_order_relaxed)) {
        session.exchange.aborted = 1;
        return ABORT_REQUESTED;
    }
    if (kit_key_waiting(session.link.kit) == 0)
        return 0;
    auto character = static_cast<std::uint8_t>(kit_read_key(session.link.kit) & 0xFF);
    if (character == 'P' || character == 'p') {
        pause_until_key(session);
        return 0;
    }
    if (character == CTRL_C || character == 'q' || character == 'Q' ||
        kit_break_pressed(session.link.kit) != 0) {
        session.exchange.aborted = 1;
        return ABORT_REQUESTED;
    }
    return 0;
}

namespace {

// Offers bytes until the kit takes some, with the lamps refreshed after each
// refusal and the keyboard read after every few: how many `offer` reported
// taken, OFFER_ABORTED when the abort key came, or KIT_LINE_GONE.
constexpr std::int16_t OFFER_ABORTED = -1;
template <typename Offer>
std::int16_t offer_until_taken(SendSession& session, Offer offer) {
    std::int16_t refusals = 0;
    for (;;) {
        std::int16_t taken = offer();
        if (taken > 0 || taken == KIT_LINE_GONE)
            return taken;
        show_modem_lamps(session);
        show_line_held(session);
        if (refusals++ > REFUSALS_BEFORE_POLL) {
            if (poll_keyboard(session) == ABORT_REQUESTED)
                return OFFER_ABORTED;
            refusals = 0;
        }
    }
}

// The kit's answer to an offer of `n` bytes as offer_until_taken wants it.
std::int16_t taken_of(std::int16_t answer, std::int16_t n) {
    if (answer == KIT_LINE_GONE)
        return KIT_LINE_GONE;
    return answer <= 0 ? std::int16_t{-1} : answer > n ? n : answer;
}

// What stopped offer_until_taken, as the exchange's result.
SendResult offer_stopped(std::int16_t taken) {
    return {taken == KIT_LINE_GONE ? SendEnd::LINE_LOST : SendEnd::ABORTED};
}

// Hands the whole run to the kit as it takes it, past the pacing.
SendResult hand_over(SendSession& session, const std::uint8_t* bytes, std::int16_t n) {
    while (n > 0) {
        std::int16_t taken = offer_until_taken(session, [&session, bytes, n] {
            return taken_of(kit_send_bytes(session.link.kit, port(session), bytes, n), n);
        });
        if (taken < 0)
            return offer_stopped(taken);
        bytes += taken;
        n = static_cast<std::int16_t>(n - taken);
    }
    return {};
}

// A reply to a query of the plot's own that came before ours must not be
// taken for the answer, so what came before is thrown away first.
SendResult put_question(SendSession& session, const char* query) {
    kit_flush_input(session.link.kit, port(session));
    if (std::strcmp(query, QUERY_FREE_ROOM) == 0)
        feed_room_asked(session);
    return hand_over(session, reinterpret_cast<const std::uint8_t*>(query),
                     static_cast<std::int16_t>(std::strlen(query)));
}

// put_question for a plotter that may never take it (one that lost power
// holding the line off): UNANSWERED once `milliseconds` pass with the
// question not all gone, whatever keys come.
SendResult put_question_within(SendSession& session, const char* query, int milliseconds) {
    kit_flush_input(session.link.kit, port(session));
    if (std::strcmp(query, QUERY_FREE_ROOM) == 0)
        feed_room_asked(session);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(query);
    auto n = static_cast<std::int16_t>(std::strlen(query));
    const Nanos deadline = monotonic_now(session) + milliseconds * MILLISECOND;
    while (n > 0) {
        std::int16_t taken = kit_send_bytes(session.link.kit, port(session), bytes, n);
        if (taken == KIT_LINE_GONE)
            return {SendEnd::LINE_LOST};
        if (taken > 0) {
            bytes += taken;
            n = static_cast<std::int16_t>(n - taken);
        } else if (passed(session, deadline)) {
            return {SendEnd::UNANSWERED};
        } else {
            show_modem_lamps(session);
            const Nanos slice = monotonic_now(session) + REFUSED_QUESTION_WAIT_MS * MILLISECOND;
            sleep_until(session, slice < deadline ? slice : deadline);
        }
    }
    return {};
}

// Reads the answer to `query`, asking again each time ANSWER_WAIT_MS pass
// without one. A late answer to the question before is as good: nothing
// went out in between.
SendResult await_answer(SendSession& session, const char* query, std::int32_t* answer,
                        bool askAgain = true) {
    AnswerReader reader;
    Nanos deadline = monotonic_now(session) + ANSWER_WAIT_MS * MILLISECOND;
    for (;;) {
        std::int16_t received = kit_receive_byte(session.link.kit, port(session));
        if (received >= 0 && received <= 0xFF) {
            AnswerStep step = read_answer_byte(reader, static_cast<std::uint8_t>(received));
            if (step == AnswerStep::UNREADABLE)
                return {SendEnd::BAD_ANSWER};
            if (step == AnswerStep::DONE) {
                *answer = reader.value;
                if (std::strcmp(query, QUERY_FREE_ROOM) == 0)
                    feed_room_answer(session, reader.value,
                                     std::max(session.exchange.pacing.largestRoom, reader.value));
                return {};
            }
            continue;
        }
        if (received == KIT_LINE_GONE)
            return {SendEnd::LINE_LOST};
        if (poll_keyboard(session) == ABORT_REQUESTED)
            return {SendEnd::ABORTED};
        show_modem_lamps(session);
        if (passed(session, deadline)) {
            if (!askAgain)
                return {SendEnd::UNANSWERED};
            show_plotter_report(session, PlotterReport::SILENT, 0);
            if (SendResult asked = put_question(session, query); asked.end != SendEnd::DONE)
                return asked;
            reader = AnswerReader{};
            deadline = monotonic_now(session) + ANSWER_WAIT_MS * MILLISECOND;
        }
    }
}

/// Longer than reading an answer that is there already takes.
constexpr double ANSWER_THERE_SECONDS = 0.001;

// The answer to the pacing's question, once it is needed. An answer that
// had to be waited for came just now: how long it took after its question
// moves the next questions earlier.
SendResult read_room(SendSession& session) {
    std::int32_t room = 0;
    const Nanos reading = monotonic_now(session);
    if (SendResult read = await_answer(session, QUERY_FREE_ROOM, &room); read.end != SendEnd::DONE)
        return read;
    RoomPacing& pacing = session.exchange.pacing;
    if (seconds_of(monotonic_now(session) - reading) > ANSWER_THERE_SECONDS)
        note_answer_waited(pacing,
                           seconds_of(monotonic_now(session) - session.exchange.questionAt));
    note_answer(pacing, room);
    pacing.askAhead =
        ask_ahead_bytes(session.settings.baudRate, pacing.largestRoom, pacing.answerSeconds);
    show_plotter_report(session, PlotterReport::ROOM, room);
    return {};
}

// Asks, reads and waits as the pacing says until some of the run may go:
// how many in `allowed`.
SendResult make_room(SendSession& session, const std::uint8_t* bytes, std::int16_t n,
                     std::int16_t* allowed) {
    RoomPacing& pacing = session.exchange.pacing;
    for (;;) {
        SendResult result;
        switch (next_pace_step(pacing, bytes, n, allowed)) {
            case PaceStep::SEND:
                return {};
            case PaceStep::ASK:
                result = put_question(session, QUERY_FREE_ROOM);
                if (result.end == SendEnd::DONE) {
                    note_asked(pacing);
                    session.exchange.questionAt = monotonic_now(session);
                }
                break;
            case PaceStep::READ_ANSWER:
                result = read_room(session);
                break;
            case PaceStep::WAIT:
                result = wait_with_keys(session, FULL_PLOTTER_WAIT_MS);
                note_waited(pacing);
                break;
        }
        if (result.end != SendEnd::DONE)
            return result;
    }
}

// Sends the run with the lamps and the keyboard looked at before each
// hand-over, as much at a time as the pacing allows; `hand` offers the
// kit the first bytes and says how many it took.
template <typename Hand>
SendResult send_within_room(SendSession& session, const std::uint8_t* bytes, std::int16_t n,
                            Hand hand) {
    while (n > 0) {
        show_modem_lamps(session);
        if (poll_keyboard(session) == ABORT_REQUESTED)
            return {SendEnd::ABORTED};
        std::int16_t allowed = n;
        if (SendResult made = make_room(session, bytes, n, &allowed); made.end != SendEnd::DONE)
            return made;
        std::int16_t taken = offer_until_taken(session, [&] { return hand(bytes, allowed); });
        if (taken < 0)
            return offer_stopped(taken);
        note_handed(session.exchange.pacing, bytes, taken);
        feed_handed(session, taken);
        bytes += taken;
        n = static_cast<std::int16_t>(n - taken);
    }
    return {};
}

}  // namespace

SendResult send_byte(SendSession& session, std::uint8_t byte) {
    return send_within_room(session, &byte, 1, [&session](const std::uint8_t* first, std::int16_t) {
        std::int16_t answer = kit_send_byte(session.link.kit, port(session), *first);
        return taken_of(answer >= 0 ? std::int16_t{1} : answer, 1);
    });
}

SendResult send_bytes(SendSession& session, const std::uint8_t* bytes, std::int16_t n) {
    return send_within_room(
        session, bytes, n, [&session](const std::uint8_t* first, std::int16_t count) {
            return taken_of(kit_send_bytes(session.link.kit, port(session), first, count), count);
        });
}

void start_room_pacing(SendSession& session, bool on) {
    session.exchange.pacing = start_pacing(on, ask_ahead_bytes(session.settings.baudRate, 0));
}

SendResult ask_plotter(SendSession& session, const char* query, std::int32_t* answer) {
    if (session.exchange.pacing.asked) {
        if (SendResult read = read_room(session); read.end != SendEnd::DONE)
            return read;
    }
    if (SendResult asked = put_question(session, query); asked.end != SendEnd::DONE)
        return asked;
    return await_answer(session, query, answer);
}

SendResult ask_plotter_once(SendSession& session, const char* query, std::int32_t* answer) {
    if (session.exchange.pacing.asked) {
        std::int32_t room = 0;
        if (SendResult read = await_answer(session, QUERY_FREE_ROOM, &room, false);
            read.end != SendEnd::DONE)
            return read;
        session.exchange.pacing.asked = false;
    }
    if (SendResult asked = put_question_within(session, query, ANSWER_WAIT_MS);
        asked.end != SendEnd::DONE)
        return asked;
    return await_answer(session, query, answer, false);
}

// Sleeps in slices, so a key is seen within one; Ctrl-Break cuts a slice
// short.
SendResult wait_with_keys(SendSession& session, int milliseconds) {
    Nanos deadline = monotonic_now(session) + milliseconds * MILLISECOND;
    do {
        if (poll_keyboard(session) == ABORT_REQUESTED)
            return {SendEnd::ABORTED};
        show_modem_lamps(session);
        Nanos slice = monotonic_now(session) + WAIT_SLICE_MS * MILLISECOND;
        sleep_until(session, slice < deadline ? slice : deadline);
    } while (!passed(session, deadline));
    return {};
}

SendResult send_paced(SendSession& session, const std::uint8_t* bytes, std::int16_t n) {
    if (session.settings.delay <= 0)
        return send_bytes(session, bytes, n);
    for (std::int16_t i = 0; i < n; ++i) {
        if (SendResult paced = pace_byte(session); paced.end != SendEnd::DONE)
            return paced;
        if (SendResult sent = send_byte(session, bytes[i]); sent.end != SendEnd::DONE)
            return sent;
    }
    return {};
}

SendResult send_command(SendSession& session, const char* command) {
    return send_paced(session, reinterpret_cast<const std::uint8_t*>(command),
                      static_cast<std::int16_t>(std::strlen(command)));
}

SendResult receive_byte(SendSession& session, std::uint8_t* byte) {
    if (session.exchange.pacing.asked) {
        if (SendResult read = read_room(session); read.end != SendEnd::DONE)
            return read;
    }
    for (;;) {
        std::int16_t received = kit_receive_byte(session.link.kit, port(session));
        if (received >= 0 && received <= 0xFF) {
            *byte = static_cast<std::uint8_t>(received);
            return {};
        }
        if (received == KIT_LINE_GONE)
            return {SendEnd::LINE_LOST};
        if (poll_keyboard(session) == ABORT_REQUESTED)
            return {SendEnd::ABORTED};
        show_modem_lamps(session);
    }
}

SendResult await_acknowledgement(SendSession& session) {
    std::uint8_t discarded = 0;
    SendResult result = receive_byte(session, &discarded);
    return result.end != SendEnd::DONE ? result : receive_byte(session, &discarded);
}

// The delay is a gap on the line, between one byte leaving and the next
// beginning, so it starts once the byte before has left; the kit keeps
// several bytes in flight otherwise. That wait reads the keyboard and
// refreshes the lamps as a refused byte does.
//
// A round is a fixed microsecond rather than a processor-dependent loop, so a
// delay means the same on every machine. The longest delay (32767 rounds) is
// about 33 ms, well within one bounded sleep.
SendResult pace_byte(SendSession& session) {
    std::int16_t rounds = session.settings.delay;
    if (rounds <= 0)
        return {};
    std::int16_t left = offer_until_taken(session, [&session] {
        std::int16_t answer = kit_wait_sent(session.link.kit, port(session));
        return taken_of(answer == 0 ? std::int16_t{1} : answer, 1);
    });
    if (left < 0)
        return offer_stopped(left);
    Nanos deadline = monotonic_now(session) + rounds * ROUND;
    if (rounds >= SHORTEST_SLEEP_ROUNDS) {
        while (!sleep_until(session, deadline)) {
        }
        return {};
    }
    while (!passed(session, deadline)) {
    }
    return {};
}

}  // namespace penspool
