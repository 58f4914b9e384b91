#include "server/status_json.h"

#include <cstdio>

#include "status/time_left.h"

namespace penspool::server {
namespace {

const char* hold_name(LineHold hold) {
    switch (hold) {
        case LineHold::XOFF:
            return "\"xoff\"";
        case LineHold::MODEM_LINES:
            return "\"modem-lines\"";
        case LineHold::NO_ANSWER:
            return "\"no-answer\"";
        default:
            return "null";
    }
}

const char* lamp_name(LampState lamp) {
    switch (lamp) {
        case LampState::ON:
            return "\"on\"";
        case LampState::OFF:
            return "\"off\"";
        default:
            return "\"unknown\"";
    }
}

std::string field(const char* name, const std::string& value) {
    return json_quoted(name) + ": " + value;
}

std::string quoted_field(const char* name, const std::string& value) {
    return field(name, json_quoted(value));
}

std::string number_field(const char* name, long long value) {
    return field(name, std::to_string(value));
}

std::string job_object(const StatusSnapshot& s) {
    std::string timeLeft = s.secondsLeft >= 0 ? format_duration(s.secondsLeft).c_str() : "";
    return "{" + number_field("id", s.jobId) + ", " + quoted_field("name", s.jobName) + ", " +
           quoted_field("summary", s.summary) + ", " + number_field("copy", s.copy) + ", " +
           number_field("copies", s.copies) + ", " + number_field("percent", s.percent) + ", " +
           number_field("bytes_sent", s.bytesSent) + ", " +
           number_field("bytes_total", s.bytesTotal) + ", " + quoted_field("time_left", timeLeft) +
           ", " + quoted_field("message", s.message) + "}";
}

std::string lamps_object(const Lamps& lamps) {
    std::string text = "{";
    for (int i = 0; i < LAMP_COUNT; ++i)
        text += (i > 0 ? ", " : "") + field(LAMP_NAMES[i], lamp_name(lamps[i]));
    return text + "}";
}

std::string answers_array(const std::vector<std::string>& answers) {
    std::string text = "[";
    for (std::size_t i = 0; i < answers.size(); ++i)
        text += (i > 0 ? ", " : "") + json_quoted(answers[i]);
    return text + "]";
}

std::string queue_array(const std::vector<QueuedJob>& queue) {
    std::string text = "[";
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const QueuedJob& job = queue[i];
        text += (i > 0 ? ", {" : "{") + number_field("id", job.id) + ", " +
                quoted_field("name", job.name) + ", " + quoted_field("user", job.user) + ", " +
                quoted_field("state", job.state) + ", " + quoted_field("message", job.message) +
                ", " + field("held", job.held ? "true" : "false") + ", " +
                field("can_continue", job.canContinue ? "true" : "false") + ", " +
                field("continue_choice", job.continueChoice ? "true" : "false") + "}";
    }
    return text + "]";
}

}  // namespace

std::string json_quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7f || c == '<' || c == '>' || c == '&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string status_json(const StatusSnapshot& status, const std::vector<QueuedJob>& queue) {
    return "{" + field("sending", status.sending ? "true" : "false") + ", " +
           field("job", job_object(status)) + ", " + field("hold", hold_name(status.hold)) + ", " +
           quoted_field("hold_text", status.holdText) + ", " +
           field("lamps", lamps_object(status.lamps)) + ", " +
           field("answers", answers_array(status.answers)) + ", " +
           field("pen_change", "{" + field("awaited", status.penChangeAwaited ? "true" : "false") +
                                   ", " + quoted_field("prompt", status.penPrompt) + "}") +
           ", " +
           field("paper_question", "{" + field("asked", status.paperAsked ? "true" : "false") +
                                       ", " + quoted_field("prompt", status.paperPrompt) + "}") +
           ", " + field("queue", queue_array(queue)) + "}";
}

}  // namespace penspool::server
