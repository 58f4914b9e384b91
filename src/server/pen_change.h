// The wait for a pen change: a job thread that has asked for another pen
// waits here until somebody says on the plotter's web page that the pen is
// changed, or until its job is canceled.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace penspool::server {

class PenChangeWait {
  public:
    enum class Outcome {
        CHANGED,   ///< somebody said the pen is changed
        CANCELED,  ///< the job was canceled meanwhile
    };

    /// Shows `prompt` as awaited and waits until confirm() is called or
    /// `canceled` (asked a few times a second) says true. Once it returns,
    /// nothing is awaited.
    Outcome wait(const std::string& prompt, const std::function<bool()>& canceled);
    /// The awaited pen is changed: the wait ends. False, and nothing is
    /// kept for a later wait, when no change is awaited.
    bool confirm();
    /// Whether a change is awaited; its prompt in `prompt` when it is.
    bool awaited(std::string& prompt) const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool confirmed_ = false;
    std::string prompt_;
};

}  // namespace penspool::server
