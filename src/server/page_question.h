// A question that a job thread asks on the plotter's web page: "put pen 3
// in stall 1" (answered by "Pen changed, go on") or "the paper is too small:
// plot anyway?" (Yes or No). The job thread waits here until somebody
// answers on the page, or until its job is canceled.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace penspool::server {

class PageQuestion {
  public:
    enum class Outcome {
        YES,       ///< answered yes (the pen is changed, plot anyway)
        NO,        ///< answered no
        CANCELED,  ///< the job was canceled meanwhile
    };

    /// Shows `prompt` as asked and waits until answer() is called or
    /// `canceled` (asked a few times a second) says true. Once it returns,
    /// nothing is asked.
    Outcome ask(const std::string& prompt, const std::function<bool()>& canceled);
    /// Answers the question asked now: the wait ends. False, and nothing is
    /// kept for a later question, when none is asked.
    bool answer(bool yes);
    /// Whether a question is asked; its prompt in `prompt` when it is.
    bool asked(std::string& prompt) const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    bool asking_ = false;
    bool answered_now_ = false;
    bool yes_ = false;
    std::string prompt_;
};

}  // namespace penspool::server
