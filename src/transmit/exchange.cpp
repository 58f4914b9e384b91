#include "transmit/exchange.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/settings.h"
#include "link/serial_kit.h"
#include "status/status_screen.h"

namespace penspool {

namespace {

ExchangeState state;

constexpr std::uint8_t CTRL_C = 0x03;
// A refused byte is offered again at once; the keyboard is read again only
// when the counter, looked at before it grows, is above this.
constexpr std::int16_t REFUSALS_BEFORE_POLL = 10;
// Below this many rounds a sleep would overshoot by the scheduler's timer
// slack (about 50 microseconds), so the gap is measured on the clock instead.
constexpr std::int16_t SHORTEST_SLEEP_ROUNDS = 50;
constexpr long NANOS_PER_ROUND = 1000;
constexpr long NANOS_PER_SECOND = 1000000000L;

std::int16_t port() {
    return active_settings().port;
}

timespec deadline_after(long nanos) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_nsec += nanos;
    t.tv_sec += t.tv_nsec / NANOS_PER_SECOND;
    t.tv_nsec %= NANOS_PER_SECOND;
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

ExchangeState& exchange_state() {
    return state;
}
void reset_exchange() {
    state = ExchangeState{};
}

std::int16_t poll_keyboard() {
    if (kit_key_waiting() == 0)
        return 0;
    auto character = static_cast<std::uint8_t>(kit_read_key() & 0xFF);
    if (character == 'P' || character == 'p') {
        pause_until_key();
        return 0;
    }
    if (character == CTRL_C || character == 'q' || character == 'Q' || kit_break_pressed() != 0) {
        state.aborted = 1;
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
std::int16_t offer_until_taken(Offer offer) {
    std::int16_t refusals = 0;
    for (;;) {
        std::int16_t taken = offer();
        if (taken > 0 || taken == KIT_LINE_GONE)
            return taken;
        show_modem_lamps();
        if (refusals++ > REFUSALS_BEFORE_POLL) {
            if (poll_keyboard() == ABORT_REQUESTED)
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

std::int16_t exchange_result(std::int16_t taken) {
    if (taken == KIT_LINE_GONE)
        return EXCHANGE_LINE_LOST;
    return taken == OFFER_ABORTED ? EXCHANGE_ABORTED : EXCHANGE_DONE;
}

}  // namespace

std::int16_t send_byte(std::uint8_t byte) {
    show_modem_lamps();
    if (poll_keyboard() == ABORT_REQUESTED)
        return EXCHANGE_ABORTED;
    return exchange_result(offer_until_taken([byte] {
        std::int16_t answer = kit_send_byte(port(), byte);
        return taken_of(answer >= 0 ? std::int16_t{1} : answer, 1);
    }));
}

std::int16_t send_bytes(const std::uint8_t* bytes, std::int16_t n) {
    while (n > 0) {
        show_modem_lamps();
        if (poll_keyboard() == ABORT_REQUESTED)
            return EXCHANGE_ABORTED;
        std::int16_t taken =
            offer_until_taken([bytes, n] { return taken_of(kit_send_bytes(port(), bytes, n), n); });
        if (taken < 0)
            return exchange_result(taken);
        bytes += taken;
        n = static_cast<std::int16_t>(n - taken);
    }
    return EXCHANGE_DONE;
}

std::int16_t send_paced(const std::uint8_t* bytes, std::int16_t n) {
    if (active_settings().delay <= 0)
        return send_bytes(bytes, n);
    for (std::int16_t i = 0; i < n; ++i) {
        if (std::int16_t paced = pace_byte(); paced != EXCHANGE_DONE)
            return paced;
        if (std::int16_t sent = send_byte(bytes[i]); sent != EXCHANGE_DONE)
            return sent;
    }
    return EXCHANGE_DONE;
}

std::int16_t send_command(const char* command) {
    return send_paced(reinterpret_cast<const std::uint8_t*>(command),
                      static_cast<std::int16_t>(std::strlen(command)));
}

std::int16_t receive_byte(std::uint8_t* byte) {
    for (;;) {
        std::int16_t received = kit_receive_byte(port());
        if (received >= 0 && received <= 0xFF) {
            *byte = static_cast<std::uint8_t>(received);
            return EXCHANGE_DONE;
        }
        if (received == KIT_LINE_GONE)
            return EXCHANGE_LINE_LOST;
        if (poll_keyboard() == ABORT_REQUESTED)
            return EXCHANGE_ABORTED;
        show_modem_lamps();
    }
}

std::int16_t await_acknowledgement() {
    std::uint8_t discarded = 0;
    std::int16_t result = receive_byte(&discarded);
    return result != EXCHANGE_DONE ? result : receive_byte(&discarded);
}

// The delay is a gap on the line, between one byte leaving and the next
// beginning, so it starts once the byte before has left; the kit keeps
// several bytes in flight otherwise. That wait reads the keyboard and
// refreshes the lamps as a refused byte does.
//
// A round is a fixed microsecond rather than a processor-dependent loop, so a
// delay means the same on every machine. The longest delay (32767 rounds) is
// about 33 ms, well within one bounded sleep.
std::int16_t pace_byte() {
    std::int16_t rounds = active_settings().delay;
    if (rounds <= 0)
        return EXCHANGE_DONE;
    std::int16_t left = offer_until_taken([] {
        std::int16_t answer = kit_wait_sent(port());
        return taken_of(answer == 0 ? std::int16_t{1} : answer, 1);
    });
    if (left < 0)
        return exchange_result(left);
    timespec deadline = deadline_after(rounds * NANOS_PER_ROUND);
    if (rounds >= SHORTEST_SLEEP_ROUNDS) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        return EXCHANGE_DONE;
    }
    timespec now{};
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (before(now, deadline));
    return EXCHANGE_DONE;
}

}  // namespace penspool
