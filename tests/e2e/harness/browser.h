// A real browser for one test: Debian's chromium in headless mode with a
// profile of the test's own, driven over its DevTools pipe (JSON messages,
// each ended by a NUL byte, on its descriptors 3 and 4). It opens one page,
// evaluates script in it and takes screenshots; the browser and every
// process it started end with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace penspool::e2e {

class Browser {
  public:
    /// Where Debian installs chromium.
    static constexpr const char* BINARY = "/usr/bin/chromium";
    /// Whether chromium is installed.
    static bool available();

    /// A browser keeping its profile in `directory` (which must exist).
    explicit Browser(std::string directory);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    /// Starts the browser and opens a blank page; false with a reason in
    /// error().
    bool start();
    const std::string& error() const { return error_; }

    /// Loads `url` and waits until the page has loaded.
    bool open(const std::string& url);
    /// The value of `expression` evaluated in the page (awaited when it is a
    /// promise); nullopt with a reason in error() when it threw or the
    /// browser did not answer.
    std::optional<nlohmann::json> evaluate(const std::string& expression);
    /// The text of the element with `id`; "" when there is none.
    std::string text_of(const std::string& id);
    /// Waits until `expression` is true in the page; false at the deadline.
    bool wait_for(const std::string& expression,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20));
    /// Saves the page as it is shown as a PNG file at `path`.
    bool screenshot(const std::string& path);

  private:
    /// Sends `method` with `params` to the page (or to the browser) and
    /// waits for its answer's result; nullopt with error() set otherwise.
    std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& params,
                                       bool toPage = true);
    /// Sends a command without waiting: its id, or -1.
    int send(const std::string& method, const nlohmann::json& params, bool toPage);
    std::optional<nlohmann::json> next_message(std::chrono::steady_clock::time_point until);
    void stop();

    std::string directory_;
    pid_t pid_ = -1;
    int commands_ = -1;  ///< this end of the browser's descriptor 3
    int replies_ = -1;   ///< this end of its descriptor 4
    std::string pending_;
    int nextId_ = 1;
    std::string session_;
    std::string error_;
};

}  // namespace penspool::e2e
