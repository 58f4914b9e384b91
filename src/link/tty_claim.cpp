#include "link/tty_claim.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace penspool {

namespace {

constexpr std::string_view DEVICE_DIRECTORY = "/dev/";
constexpr std::string_view BLANKS = " \t";
constexpr std::string_view LINE_END = " \t\r\n";

struct FailureWords {
    int error;
    const char* words;
};
// The usual reasons in fixed words, whatever the system's language.
constexpr FailureWords FAILURE_WORDS[] = {
    {EACCES, "permission denied (is your user in the dialout group?)"},
    {EPERM, "permission denied (is your user in the dialout group?)"},
    {ENOENT, "no such device"},
    {ENODEV, "no such device"},
    {ENXIO, "no such device or address"},
    {EIO, "input/output error"},
    {ENOTDIR, "not a directory"},
    {ENOTTY, "not a serial device"},
    {ELOOP, "too many levels of symbolic links"},
};

}  // namespace

FixedText<NAME_AREA> lock_file_name(std::string_view device) {
    std::string_view name = device;
    if (name.starts_with(DEVICE_DIRECTORY)) {
        name.remove_prefix(DEVICE_DIRECTORY.size());
    } else if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    FixedText<NAME_AREA> lock("LCK..");
    lock.append(name);
    for (char* c = lock.data(); *c != '\0'; ++c) {
        if (*c == '/')
            *c = '_';
    }
    return lock;
}

int lock_file_pid(std::string_view text) {
    std::size_t start = text.find_first_not_of(BLANKS);
    if (start != std::string_view::npos) {
        int pid = 0;
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data() + start, end, pid);
        bool digits = error == std::errc() && stop != text.data() + start;
        if (digits && (stop == end || LINE_END.find(*stop) != std::string_view::npos))
            return pid > 0 ? pid : 0;
    }
    if (text.size() == sizeof(std::int32_t)) {
        std::int32_t pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    return 0;
}

FixedText<LOCK_TEXT_AREA> lock_file_text(int pid) {
    char text[LOCK_TEXT_AREA] = {};
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return FixedText<LOCK_TEXT_AREA>(text);
}

FixedText<KIT_PROBLEM_AREA> in_use_text(std::string_view device, const DeviceHolder& holder) {
    FixedText<KIT_PROBLEM_AREA> text(device);
    text.append(" is in use");
    if (holder.pid > 0) {
        char pid[24] = {};
        std::snprintf(pid, sizeof pid, "%d", holder.pid);
        text.append(" by process ");
        text.append(pid);
        if (!holder.command.empty()) {
            text.append(" (");
            text.append(holder.command.view());
            text.append(")");
        }
    }
    return text;
}

FixedText<FAILURE_WORDS_AREA> device_failure_words(int error) {
    for (const FailureWords& known : FAILURE_WORDS) {
        if (known.error == error)
            return FixedText<FAILURE_WORDS_AREA>(known.words);
    }
    // The system's own words, begun in lower case like the others.
    FixedText<FAILURE_WORDS_AREA> words(std::strerror(error));
    words.data()[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words.data()[0])));
    return words;
}

}  // namespace penspool
