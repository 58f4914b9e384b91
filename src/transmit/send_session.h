// One plotter's send: the records the send path keeps while it sends, held
// together so that each send has its own and none is shared between sends.
//
// A front end builds a session, hands it to every send operation as their
// first argument, and reads what a send did (its totals) from it afterwards.
// A fresh session is a send that has not begun.
#pragma once

#include "support/clock.h"
#include "transmit/exchange.h"
#include "transmit/filter.h"
#include "transmit/send_loop.h"

namespace penspool {

struct StatusDisplay;

struct SendSession {
    FilterState filter;            ///< the output filter's held directive
    ExchangeState exchange;        ///< the abort flag and the pacing by the plotter's room
    SendTotals totals;             ///< what the send loop has sent in this session
    Clock clock = system_clock();  ///< what the send times its waits and pacing by
    const StatusDisplay* display = nullptr;  ///< what the send shows; null: the status screen
};

/// The time now on the clock of `session`.
inline Nanos monotonic_now(const SendSession& session) {
    return session.clock.read(session.clock.context);
}
/// Sleeps on the clock of `session` until `until`: true once it has passed
/// (at once when it has already), false when a signal ended the sleep.
inline bool sleep_until(const SendSession& session, Nanos until) {
    return session.clock.sleepUntil(session.clock.context, until);
}

}  // namespace penspool
