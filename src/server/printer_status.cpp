#include "server/printer_status.h"

#include <map>
#include <memory>

namespace penspool::server {

void PrinterStatus::job_started(int jobId, const std::string& name, const std::string& summary) {
    std::lock_guard lock(mutex_);
    Lamps lamps = shown_.lamps;
    shown_ = StatusSnapshot{};
    shown_.lamps = lamps;
    shown_.sending = true;
    shown_.jobId = jobId;
    shown_.jobName = name;
    shown_.summary = summary;
    answers_.clear();
    clock_ = TransferClock{};
}

void PrinterStatus::job_ended() {
    std::lock_guard lock(mutex_);
    shown_.sending = false;
    shown_.hold = LineHold::NONE;
    shown_.holdText.clear();
    shown_.secondsLeft = -1;
}

void PrinterStatus::copy_begun(int copy, int copies) {
    std::lock_guard lock(mutex_);
    shown_.copy = copy;
    shown_.copies = copies;
}

void PrinterStatus::bytes_sent(std::int64_t sent, std::int64_t total, double now) {
    std::lock_guard lock(mutex_);
    shown_.bytesSent = sent;
    shown_.bytesTotal = total;
    shown_.percent = total > 0 ? static_cast<int>(sent * 100 / total) : -1;
    shown_.hold = LineHold::NONE;
    shown_.holdText.clear();
    movedAt_ = now;
    if (total <= 0) {
        shown_.secondsLeft = -1;
        return;
    }
    // The clock counts the whole job, so a new copy does not start it afresh.
    const std::int64_t copiesBefore = shown_.copy > 1 ? shown_.copy - 1 : 0;
    const std::int64_t copiesAfter = shown_.copies > shown_.copy ? shown_.copies - shown_.copy : 0;
    note_progress(clock_, now, static_cast<std::int32_t>(copiesBefore * total + sent));
    shown_.secondsLeft = seconds_left(static_cast<std::int32_t>(copiesAfter * total + total - sent),
                                      transfer_rate(clock_));
}

void PrinterStatus::line_refused(LineHold hold, const std::string& text, double now) {
    std::lock_guard lock(mutex_);
    if (now - movedAt_ < HOLD_SHOWN_AFTER)
        return;
    shown_.hold = hold;
    shown_.holdText = text;
}

void PrinterStatus::line_held(LineHold hold, const std::string& text) {
    std::lock_guard lock(mutex_);
    shown_.hold = hold;
    shown_.holdText = hold == LineHold::NONE ? std::string() : text;
}

void PrinterStatus::lamps_read(const Lamps& lamps) {
    std::lock_guard lock(mutex_);
    shown_.lamps = lamps;
}

void PrinterStatus::plotter_answered(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The same answer again (a plotter asked for its room, time after time)
    // takes no second place in the list.
    if (!answers_.empty() && answers_.front() == text)
        return;
    answers_.push_front(text);
    if (answers_.size() > ANSWERS_KEPT)
        answers_.pop_back();
}

void PrinterStatus::show_message(const std::string& text) {
    std::lock_guard lock(mutex_);
    shown_.message = text;
}

StatusSnapshot PrinterStatus::snapshot() const {
    StatusSnapshot now;
    {
        std::lock_guard lock(mutex_);
        now = shown_;
        now.answers.assign(answers_.begin(), answers_.end());
    }
    now.penChangeAwaited = penChange_.asked(now.penPrompt);
    now.paperAsked = paperQuestion_.asked(now.paperPrompt);
    return now;
}

PrinterStatus& printer_status(int printerId) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<PrinterStatus>> statuses;
    std::lock_guard lock(mutex);
    std::unique_ptr<PrinterStatus>& status = statuses[printerId];
    if (!status)
        status = std::make_unique<PrinterStatus>();
    return *status;
}

}  // namespace penspool::server
