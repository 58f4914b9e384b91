#include "harness/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "testing/child_process.h"

extern char** environ;

namespace penspool::e2e {
namespace {

using json = nlohmann::json;
using std::chrono::steady_clock;

constexpr std::chrono::seconds ANSWER_DEADLINE{30};
constexpr std::chrono::milliseconds STOP_GRACE{5000};
constexpr std::chrono::milliseconds POLL_INTERVAL{50};

std::string decode_base64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string bytes;
    int bits = 0;
    unsigned int buffer = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0)
            continue;
        buffer = (buffer << 6) | static_cast<unsigned int>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace

bool Browser::available() {
    return access(BINARY, X_OK) == 0;
}

Browser::Browser(std::string directory) : directory_(std::move(directory)) {}

Browser::~Browser() {
    stop();
}

bool Browser::start() {
    // A browser that has gone must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int toBrowser[2];
    int fromBrowser[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return false;
    }
    std::vector<std::string> argv = {BINARY,
                                     "--headless=new",
                                     "--no-sandbox",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + directory_ + "/profile",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--disable-dev-shm-usage",
                                     "--window-size=1000,1100",
                                     "about:blank"};
    std::vector<char*> args;
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    const std::string log = directory_ + "/browser.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
    // A process group of its own, so that its helpers end with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    int failed = posix_spawn(&pid_, BINARY, &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(toBrowser[0]);
    close(fromBrowser[1]);
    commands_ = toBrowser[1];
    replies_ = fromBrowser[0];
    if (failed != 0) {
        pid_ = -1;
        error_ = "chromium cannot be started";
        return false;
    }
    std::optional<json> created = call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (!created)
        return false;
    std::optional<json> attached = call(
        "Target.attachToTarget", {{"targetId", (*created)["targetId"]}, {"flatten", true}}, false);
    if (!attached)
        return false;
    session_ = (*attached)["sessionId"].get<std::string>();
    return call("Page.enable", json::object()).has_value();
}

std::optional<json> Browser::next_message(steady_clock::time_point until) {
    for (;;) {
        std::size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            json message = json::parse(text, nullptr, false);
            if (!message.is_discarded())
                return message;
            continue;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd reader{replies_, POLLIN, 0};
        int ready = poll(&reader, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t got = read(replies_, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

int Browser::send(const std::string& method, const json& params, bool toPage) {
    const int id = nextId_++;
    json command = {{"id", id}, {"method", method}, {"params", params}};
    if (toPage)
        command["sessionId"] = session_;
    std::string text = command.dump();
    text += '\0';
    for (std::size_t at = 0; at < text.size();) {
        ssize_t put = write(commands_, text.data() + at, text.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error_ = "the browser takes no commands";
            return -1;
        }
        at += static_cast<std::size_t>(put);
    }
    return id;
}

std::optional<json> Browser::call(const std::string& method, const json& params, bool toPage) {
    const int id = send(method, params, toPage);
    if (id < 0)
        return std::nullopt;
    const auto until = steady_clock::now() + ANSWER_DEADLINE;
    for (;;) {
        std::optional<json> message = next_message(until);
        if (!message) {
            error_ = "the browser did not answer " + method + ": " +
                     file_text(directory_ + "/browser.log");
            return std::nullopt;
        }
        if (!message->contains("id") || (*message)["id"] != id)
            continue;  // an event, or the answer to another command
        if (message->contains("error")) {
            error_ = method + ": " + (*message)["error"].dump();
            return std::nullopt;
        }
        return (*message)["result"];
    }
}

bool Browser::open(const std::string& url) {
    std::optional<json> navigated = call("Page.navigate", {{"url", url}});
    if (!navigated)
        return false;
    if (navigated->contains("errorText")) {
        error_ = "cannot load " + url + ": " + (*navigated)["errorText"].dump();
        return false;
    }
    return wait_for("document.readyState === 'complete' && location.href === " + json(url).dump());
}

std::optional<json> Browser::evaluate(const std::string& expression) {
    std::optional<json> result =
        call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (!result)
        return std::nullopt;
    if (result->contains("exceptionDetails")) {
        error_ = expression + " threw " + (*result)["exceptionDetails"].dump();
        return std::nullopt;
    }
    const json& value = (*result)["result"];
    return value.contains("value") ? value["value"] : json();
}

std::string Browser::text_of(const std::string& id) {
    std::optional<json> text =
        evaluate("document.getElementById(" + json(id).dump() + ")?.textContent ?? ''");
    return text && text->is_string() ? text->get<std::string>() : "";
}

bool Browser::wait_for(const std::string& expression, std::chrono::milliseconds deadline) {
    const auto until = steady_clock::now() + deadline;
    while (steady_clock::now() < until) {
        std::optional<json> value = evaluate("Boolean(" + expression + ")");
        if (value && value->is_boolean() && value->get<bool>())
            return true;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    error_ = "never true: " + expression;
    return false;
}

bool Browser::screenshot(const std::string& path) {
    std::optional<json> shot = call("Page.captureScreenshot", {{"format", "png"}});
    if (!shot)
        return false;
    std::ofstream(path, std::ios::binary) << decode_base64((*shot)["data"].get<std::string>());
    return true;
}

void Browser::stop() {
    if (pid_ > 0) {
        send("Browser.close", json::object(), false);
        stop_child(pid_, STOP_GRACE, SIGTERM);
        // Helpers that outlived the browser.
        kill(-pid_, SIGKILL);
        pid_ = -1;
    }
    for (int* fd : {&commands_, &replies_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

}  // namespace penspool::e2e
