#include "server/pen_change.h"

#include <chrono>

namespace penspool::server {
namespace {

// How often a waiting job looks whether it was canceled.
constexpr std::chrono::milliseconds CANCEL_POLL{100};

}  // namespace

PenChangeWait::Outcome PenChangeWait::wait(const std::string& prompt,
                                           const std::function<bool()>& canceled) {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    confirmed_ = false;
    prompt_ = prompt;
    Outcome outcome = Outcome::CHANGED;
    while (!confirmed_) {
        if (canceled()) {
            outcome = Outcome::CANCELED;
            break;
        }
        changed_.wait_for(lock, CANCEL_POLL);
    }
    waiting_ = false;
    confirmed_ = false;
    prompt_.clear();
    return outcome;
}

bool PenChangeWait::confirm() {
    std::lock_guard lock(mutex_);
    if (!waiting_)
        return false;
    confirmed_ = true;
    changed_.notify_all();
    return true;
}

bool PenChangeWait::awaited(std::string& prompt) const {
    std::lock_guard lock(mutex_);
    if (waiting_)
        prompt = prompt_;
    return waiting_;
}

}  // namespace penspool::server
