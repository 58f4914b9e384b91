#include "server/backend_status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "cups/job_status.h"

namespace penspool::server {
namespace {

constexpr const char* PROGRESS_LEAD = "Sending";
constexpr const char* WAIT_LEAD = "Waiting: ";
constexpr const char* HOLDS_LEAD = "The plotter still holds ";

bool starts_with(const std::string& text, const char* lead) {
    return text.rfind(lead, 0) == 0;
}

LineHold hold_of(const std::string& reason) {
    if (reason == HELD_OFF_REASON)
        return LineHold::XOFF;
    if (reason == MODEM_LINES_OFF_REASON)
        return LineHold::MODEM_LINES;
    if (reason == NO_ANSWER_REASON)
        return LineHold::NO_ANSWER;
    return LineHold::NONE;
}

// "Sending: 45%", "Sending copy 2 of 3: 45%", "Sending: 1234 bytes".
void show_progress(PrinterStatus& status, const std::string& text, std::int64_t documentSize,
                   double now) {
    int copy = 1;
    int copies = 1;
    const std::string copyLead = std::string(PROGRESS_LEAD) + " copy ";
    if (starts_with(text, copyLead.c_str())) {
        char* end = nullptr;
        copy = static_cast<int>(std::strtol(text.c_str() + copyLead.size(), &end, 10));
        if (std::string(end).rfind(" of ", 0) == 0)
            copies = static_cast<int>(std::strtol(end + 4, nullptr, 10));
        if (copy < 1 || copies < copy)
            copy = copies = 1;
    }
    std::size_t colon = text.rfind(": ");
    if (colon == std::string::npos)
        return;
    char* end = nullptr;
    long long figure = std::strtoll(text.c_str() + colon + 2, &end, 10);
    status.copy_begun(copy, copies);
    if (*end == '%' && documentSize > 0)
        status.bytes_sent(documentSize * figure / 100, documentSize, now);
    else if (std::string(end) == " bytes")
        status.bytes_sent(figure, -1, now);
}

// What the page says of a wait until the backend's words for it come.
std::string first_words(LineHold hold) {
    if (hold == LineHold::XOFF)
        return message_text(MSG_HELD_BY_XOFF);
    if (hold == LineHold::MODEM_LINES)
        return "held by the modem lines";
    return message_text(MSG_PLOTTER_SILENT);
}

}  // namespace

void show_backend_message(PrinterStatus& status, const BackendMessage& message,
                          std::int64_t documentSize, double now) {
    const std::string& text = message.text;
    if (message.kind == "STATE" && text.size() > 1) {
        LineHold hold = hold_of(text.substr(1));
        if (hold == LineHold::NONE)
            return;
        // The text of a wait follows its reason on a line of its own.
        if (text[0] == '+')
            status.line_held(hold, first_words(hold));
        else if (status.snapshot().hold == hold)
            status.line_held(LineHold::NONE, "");
        return;
    }
    if (message.kind == "ERROR") {
        status.show_message(text);
        return;
    }
    if (message.kind != "INFO")
        return;
    if (starts_with(text, PROGRESS_LEAD)) {
        show_progress(status, text, documentSize, now);
    } else if (text == message_text(MSG_PLOTTER_SILENT)) {
        status.line_held(LineHold::NO_ANSWER, text);
        status.plotter_answered(text);
    } else if (starts_with(text, HOLDS_LEAD)) {
        status.plotter_answered(text);
    } else if (starts_with(text, WAIT_LEAD)) {
        LineHold hold = status.snapshot().hold;
        status.line_held(hold != LineHold::NONE ? hold : LineHold::XOFF,
                         text.substr(std::strlen(WAIT_LEAD)));
    } else {
        status.show_message(text);
    }
}

}  // namespace penspool::server
