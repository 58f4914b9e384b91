#include "modem_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "file_output.h"
#include "modem_state.h"

namespace penspool::vplotter {
namespace {

const char* const PLOTTER_LINE_NAMES[LINE_COUNT] = {"CTS", "DSR", "CD"};

}  // namespace

bool create_modem_file(const std::string& path, const bool lineOn[LINE_COUNT]) {
    std::string text;
    for (int line = 0; line < LINE_COUNT; ++line)
        text += std::string(PLOTTER_LINE_NAMES[line]) + (lineOn[line] ? "=1\n" : "=0\n");
    text += "DTR=0\nRTS=0\n";
    return write_file_whole(path, text);
}

bool store_plotter_lines(const std::string& path, const bool lineOn[LINE_COUNT]) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[MODEM_STATE_MAX_BYTES];
    ssize_t n = pread(fd, text, sizeof text, 0);
    bool stored = n > 0;
    for (int line = 0; stored && line < LINE_COUNT; ++line) {
        long at =
            modem_state_digit_offset(text, static_cast<std::size_t>(n), PLOTTER_LINE_NAMES[line]);
        char digit = lineOn[line] ? '1' : '0';
        stored = at >= 0 && (text[at] == digit || pwrite(fd, &digit, 1, at) == 1);
    }
    close(fd);
    return stored;
}

int read_modem_bits(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[MODEM_STATE_MAX_BYTES];
    ssize_t n = pread(fd, text, sizeof text, 0);
    close(fd);
    if (n < 0)
        return -1;
    return modem_state_bits(text, static_cast<std::size_t>(n));
}

}  // namespace penspool::vplotter
