// How a network line through ser2net behaves on loopback: how long a byte
// takes each way and there and back, and how many bytes a sender can leave
// on the way (in gensio, the sockets and ser2net) before the plotter's pty
// sees them. bench/findings-network.md holds the results and what follows.
//
// usage: network_line_bench [ROUNDS]   (default 400 round trips per row)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/network_line.h"
#include "testing/pty_pair.h"
#include "testing/ser2net_server.h"

namespace penspool {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// A deadline `span` from now for the line's operations.
// The line the benchmark measures.
NetworkLine* theLine = nullptr;

Nanos in(std::chrono::nanoseconds span) {
    return monotonic_now() + span.count();
}

double micros(Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
}

struct Spread {
    double median = 0;
    double p90 = 0;
    double p99 = 0;
    double max = 0;
};

Spread spread_of(std::vector<double> samples) {
    Spread s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    s.median = at(0.5);
    s.p90 = at(0.9);
    s.p99 = at(0.99);
    s.max = samples.back();
    return s;
}

bool master_readable(int master, Clock::time_point until) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd ready{master, POLLIN, 0};
        int n = poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0);
        if (n > 0)
            return true;
        if (Clock::now() >= until)
            return false;
    }
}

void drain_master(int master) {
    char chunk[4096];
    while (read(master, chunk, sizeof chunk) > 0) {
    }
}

std::size_t drain_line() {
    std::size_t total = 0;
    std::uint8_t chunk[4096];
    for (std::int32_t n; (n = network_read(*theLine, chunk, sizeof chunk)) > 0;)
        total += static_cast<std::size_t>(n);
    return total;
}

struct Latency {
    Spread toPlotter;    ///< network_write until the pty master can read it
    Spread fromPlotter;  ///< a write on the master until the line has input
    Spread roundTrip;    ///< network_write until the plotter's echo is read
};

Latency measure_latency(const PtyPair& pty, int rounds) {
    std::vector<double> out, back, trip;
    const std::uint8_t byte = 'x';
    for (int i = 0; i < rounds; ++i) {
        // One way to the plotter.
        auto start = Clock::now();
        if (network_write(*theLine, &byte, 1) != 1)
            break;
        if (!master_readable(pty.master, start + 2s))
            break;
        out.push_back(micros(Clock::now() - start));
        drain_master(pty.master);
        // One way back.
        start = Clock::now();
        if (write(pty.master, &byte, 1) != 1)
            break;
        if (!network_wait(*theLine, {}, in(2s)).input)
            break;
        back.push_back(micros(Clock::now() - start));
        drain_line();
        // There and back, with the plotter answering at once.
        start = Clock::now();
        network_write(*theLine, &byte, 1);
        if (!master_readable(pty.master, start + 2s))
            break;
        drain_master(pty.master);
        if (write(pty.master, &byte, 1) != 1 || !network_wait(*theLine, {}, in(2s)).input)
            break;
        trip.push_back(micros(Clock::now() - start));
        drain_line();
    }
    return Latency{spread_of(out), spread_of(back), spread_of(trip)};
}

struct InFlight {
    std::size_t taken = 0;            ///< bytes the line took before it had no room
    std::size_t atPty = 0;            ///< of them, what the pty held for the plotter
    std::int32_t unacknowledged = 0;  ///< in the line's socket, not yet acknowledged
};

/// Fills the way with the plotter reading nothing: bytes are handed over
/// until the line takes none for half a second.
InFlight measure_in_flight(const PtyPair& pty) {
    InFlight result;
    std::vector<std::uint8_t> block(1024, 'y');
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        std::int32_t n =
            network_write(*theLine, block.data(), static_cast<std::int32_t>(block.size()));
        if (n < 0)
            break;
        result.taken += static_cast<std::size_t>(n);
        if (n == 0 && !network_wait(*theLine, {.room = true}, in(500ms)).room)
            break;
    }
    result.unacknowledged = network_unacknowledged(*theLine);
    char chunk[4096];
    for (ssize_t n; (n = read(pty.master, chunk, sizeof chunk)) > 0;)
        result.atPty += static_cast<std::size_t>(n);
    return result;
}

struct Row {
    NetworkProtocol protocol;
    std::int32_t bitsPerSecond;  ///< asked through RFC 2217; a raw line keeps ser2net's 9600
    bool charDelay;
};

void print_spread(const char* what, const Spread& s) {
    std::printf(" %s %.0f / %.0f / %.0f / %.0f |", what, s.median, s.p90, s.p99, s.max);
}

int run(int rounds) {
    theLine = make_network_line();
    if (theLine == nullptr)
        return 1;
    std::printf(
        "| line | port speed | ser2net chardelay | to the pty µs (median / p90 / p99 / max) | "
        "from the pty µs | round trip µs | bytes taken with the pty full | "
        "of them at the pty | unacknowledged in the socket |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    const Row rows[] = {
        {NetworkProtocol::RFC2217, 9600, true},  {NetworkProtocol::RFC2217, 57600, true},
        {NetworkProtocol::RFC2217, 9600, false}, {NetworkProtocol::TCP, 9600, true},
        {NetworkProtocol::TCP, 9600, false},
    };
    for (const Row& row : rows) {
        PtyPair pty = open_pty_pair();
        if (pty.master < 0) {
            std::fprintf(stderr, "no pty\n");
            return 1;
        }
        Ser2netServer server;
        Ser2netOptions options;
        options.accepter = row.protocol == NetworkProtocol::RFC2217 ? Ser2netAccepter::RFC2217
                                                                    : Ser2netAccepter::TCP;
        options.device = pty.device;
        if (!row.charDelay)
            options.connectionOptions = "chardelay: false";
        start_ser2net(server, options);
        if (!server.failure.empty()) {
            std::fprintf(stderr, "%s\n", server.failure.c_str());
            return 1;
        }
        NetworkAddress address;
        address.protocol = row.protocol;
        address.host = "127.0.0.1";
        address.port = server.port;
        NetworkOpen open = network_open(*theLine, address, in(10s));
        if (open.result != NetworkOpenResult::OPENED) {
            std::fprintf(stderr, "%s\n", open.reason.c_str());
            return 1;
        }
        if (row.protocol == NetworkProtocol::RFC2217)
            network_set_line(*theLine, LineSettings{row.bitsPerSecond, 0, 8, 1}, in(10s));
        Latency latency = measure_latency(pty, rounds);
        InFlight inFlight = measure_in_flight(pty);
        network_close(*theLine, in(1s));
        std::printf("| %s | %d | %s |",
                    row.protocol == NetworkProtocol::RFC2217 ? "rfc2217" : "tcp",
                    static_cast<int>(row.bitsPerSecond), row.charDelay ? "on (default)" : "off");
        print_spread("", latency.toPlotter);
        print_spread("", latency.fromPlotter);
        print_spread("", latency.roundTrip);
        std::printf(" %zu | %zu | %d |\n", inFlight.taken, inFlight.atPty, inFlight.unacknowledged);
        std::fflush(stdout);
        stop_ser2net(server);
        close_pty_pair(pty);
    }
    return 0;
}

}  // namespace
}  // namespace penspool

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
    return penspool::run(rounds > 0 ? rounds : 400);
}
