// modem_probe DEVICE REQUEST...: opens DEVICE and makes each modem-line
// request on it through ioctl(), printing one line per request:
//   get            -> "CTS=1 DSR=1 CD=1 DTR=0 RTS=0", or "error <errno>"
//   bis:LINES      -> "ok" or "error <errno>"   (LINES: DTR, RTS, or DTR,RTS)
//   bic:LINES, set:LINES  the same with TIOCMBIC and TIOCMSET
//   winsize        -> "ok" or "error <errno>"   (TIOCGWINSZ, never a modem request)
// The tests of the preload library run it with the library preloaded.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void probe(int fd, std::string_view request) {
    if (request == "get") {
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
