// One plotter's send: everything the send path keeps while it sends, held
// together so that each send has its own and none is shared between sends.
//
// A front end builds a session from values (its device, its settings, its
// display: see driver/send_job.h for the one that sends a file), hands it to
// every send operation as their first argument, and reads what a send did
// (its totals) from it afterwards. A fresh session is a send that has not
// begun, on a link that is not set up yet. Two sessions share nothing, so two
// of them can send at once from two threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/current_file.h"
#include "core/settings.h"
#include "drawing/drawing_plan.h"
#include "link/serial_link.h"
#include "support/clock.h"
#include "transmit/exchange.h"
#include "transmit/filter.h"
#include "transmit/pen_rewrite.h"
#include "transmit/resume_feed.h"
#include "transmit/send_loop.h"

namespace penspool {

struct StatusDisplay;

/// A request to stop a send, which another thread may make while it runs. A
/// session that is moved takes its request along.
struct CancelRequest {
    std::atomic<bool> made{false};
    CancelRequest() = default;
    CancelRequest(CancelRequest&& other) noexcept : made(other.made.load()) {}
    CancelRequest& operator=(CancelRequest&& other) noexcept {
        made.store(other.made.load());
        return *this;
    }
};

struct SendSession {
    /// A send over the installed kit, its ports each COMn's device.
    SendSession() = default;
    /// A send whose ports all reach `device` ("": each COMn's device).
    explicit SendSession(const char* device) : link{KitInstance(device)} {}

    PlotSettings settings;   ///< the active settings: the file's, as configured
    PlotFileState file;      ///< the current plot file
    LinkState link;          ///< the link to the plotter and the kit it drives
    FilterState filter;      ///< the output filter's held directive
    ExchangeState exchange;  ///< the abort flag and the pacing by the plotter's room
    /// What the current file draws, read before it is sent (its figures in
    /// a line beside it); null where it was not read: the display knows bytes only.
    std::unique_ptr<DrawingPlan> drawing;
    std::string drawingFigures;
    PenRewriteState pens;                    ///< the run's pen stalls and the pen stage of the send
    SendTotals totals;                       ///< what the send loop has sent in this session
    Clock clock = system_clock();            ///< what the send times its waits and pacing by
    const StatusDisplay* display = nullptr;  ///< what the send shows; null: the status screen
    CancelRequest cancel;  ///< made from any thread: the send stops as the abort key stops it
    ResumeFeed resume;     ///< the resume record, where the front end keeps one
};

/// Asks the send of `session` to stop as the abort key stops it; safe from
/// any thread while the session sends.
inline void cancel_send(SendSession& session) {
    session.cancel.made.store(true);
}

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
