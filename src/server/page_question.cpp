#include "server/page_question.h"

#include <chrono>

namespace penspool::server {
namespace {

// How often a waiting job looks whether it was canceled.
constexpr std::chrono::milliseconds CANCEL_POLL{100};

}  // namespace

PageQuestion::Outcome PageQuestion::ask(const std::string& prompt,
                                        const std::function<bool()>& canceled) {
    std::unique_lock lock(mutex_);
    asking_ = true;
    answered_now_ = false;
    prompt_ = prompt;
    Outcome outcome = Outcome::CANCELED;
    while (!answered_now_) {
        if (canceled())
            break;
        answered_.wait_for(lock, CANCEL_POLL);
    }
    if (answered_now_)
        outcome = yes_ ? Outcome::YES : Outcome::NO;
    asking_ = false;
    answered_now_ = false;
    prompt_.clear();
    return outcome;
}

bool PageQuestion::answer(bool yes) {
    std::lock_guard lock(mutex_);
    if (!asking_ || answered_now_)
        return false;
    answered_now_ = true;
    yes_ = yes;
    answered_.notify_all();
    return true;
}

bool PageQuestion::asked(std::string& prompt) const {
    std::lock_guard lock(mutex_);
    if (asking_)
        prompt = prompt_;
    return asking_;
}

}  // namespace penspool::server
