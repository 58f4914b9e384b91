// modem_probe DEVICE REQUEST...: opens DEVICE and makes each modem-line
// request on it through ioctl(), printing one line per request:
//   get            -> "CTS=1 DSR=1 CD=1 DTR=0 RTS=0", or "error <errno>"
//   bis:LINES      -> "ok" or "error <errno>"   (LINES: DTR, RTS, or DTR,RTS)
//   bic:LINES, set:LINES  the same with TIOCMBIC and TIOCMSET
//   winsize        -> "ok" or "error <errno>"   (TIOCGWINSZ, never a modem request)
//   write:N        -> "wrote <count>" or "error <errno>"   (N bytes "x")
//   read           -> "read <count>" or "error <errno>"    (one byte; blocks on a quiet line)
//   poll           -> the events poll() reports at once for input and room,
//                     such as "POLLOUT" or "POLLERR POLLHUP"; "none"
// The tests of the preload library run it with the library preloaded.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int line_bits(std::string_view names) {
    int bits = 0;
    if (names.find("DTR") != std::string_view::npos)
        bits |= TIOCM_DTR;
    if (names.find("RTS") != std::string_view::npos)
        bits |= TIOCM_RTS;
    return bits;
}

void print_result(int result) {
    if (result == 0) {
        std::printf("ok\n");
    } else {
        std::printf("error %s\n", strerrorname_np(errno));
    }
}

void print_count(const char* verb, ssize_t count) {
    if (count >= 0) {
        std::printf("%s %zd\n", verb, count);
    } else {
        print_result(-1);
    }
}

void print_poll(int fd) {
    pollfd entry{.fd = fd, .events = POLLIN | POLLOUT, .revents = 0};
    if (poll(&entry, 1, 0) < 0) {
        print_result(-1);
        return;
    }
    std::string shown;
    for (auto [bit, name] : {std::pair{POLLIN, "POLLIN"}, std::pair{POLLOUT, "POLLOUT"},
                             std::pair{POLLERR, "POLLERR"}, std::pair{POLLHUP, "POLLHUP"}}) {
        if ((entry.revents & bit) != 0)
            shown += (shown.empty() ? "" : " ") + std::string(name);
    }
    std::printf("%s\n", shown.empty() ? "none" : shown.c_str());
}

void probe(int fd, std::string_view request) {
    if (request.starts_with("write:")) {
        std::string bytes(std::strtoul(std::string(request.substr(6)).c_str(), nullptr, 10), 'x');
        print_count("wrote", write(fd, bytes.data(), bytes.size()));
    } else if (request == "read") {
        char byte = 0;
        print_count("read", read(fd, &byte, 1));
    } else if (request == "poll") {
        print_poll(fd);
    } else if (request == "get") {
        int bits = 0;
        if (ioctl(fd, TIOCMGET, &bits) != 0) {
            print_result(-1);
            return;
        }
        std::printf("CTS=%d DSR=%d CD=%d DTR=%d RTS=%d\n", (bits & TIOCM_CTS) != 0,
                    (bits & TIOCM_DSR) != 0, (bits & TIOCM_CAR) != 0, (bits & TIOCM_DTR) != 0,
                    (bits & TIOCM_RTS) != 0);
    } else if (request == "winsize") {
        winsize size{};
        print_result(ioctl(fd, TIOCGWINSZ, &size));
    } else if (request.size() > 4 && request[3] == ':') {
        std::string_view verb = request.substr(0, 3);
        int bits = line_bits(request.substr(4));
        unsigned long code = verb == "bis" ? TIOCMBIS : verb == "bic" ? TIOCMBIC : TIOCMSET;
        print_result(ioctl(fd, code, &bits));
    } else {
        std::printf("unknown request %.*s\n", static_cast<int>(request.size()), request.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: modem_probe DEVICE REQUEST...\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "modem_probe: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    for (int i = 2; i < argc; ++i) probe(fd, argv[i]);
    close(fd);
    return 0;
}
