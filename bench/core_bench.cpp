// The cost of the core send path with the line taken out: send_file and
// filter_bytes over a kit that accepts every byte at once and only counts
// it, so what is measured is the program's own work per byte. Each case also
// reports its peak resident memory, which must not grow with the file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/current_file.h"
#include "core/settings.h"
#include "link/serial_kit.h"
#include "transmit/filter.h"
#include "transmit/send_loop.h"
#include "transmit/send_session.h"

namespace penspool {
namespace {

std::int64_t bytesAccepted = 0;

// Everything succeeds, the lines read as on, no key is ever waiting.
std::int16_t ok_port(void*, std::int16_t) {
    return 0;
}
std::int16_t line_on(void*, std::int16_t) {
    return -1;
}
const SerialKit COUNTING_KIT = {
    .create = nullptr,
    .destroy = nullptr,
    .start = [](void*, std::int16_t) { return std::int16_t{0}; },
    .stop = [](void*) { return std::int16_t{0}; },
    .trap_break = [](void*) { return std::int16_t{1}; },
    .break_pressed = [](void*) { return std::int16_t{0}; },
    .key_waiting = [](void*) { return std::int16_t{0}; },
    .read_key = [](void*) { return std::uint16_t{0}; },
    .port_absent = [](void*, std::int16_t) { return std::int16_t{0}; },
    .port_problem = [](void*) { return ""; },
    .open_port = [](void*, std::int16_t, std::uint8_t) { return std::int16_t{0}; },
    .close_port = ok_port,
    .set_line = [](void*, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                   std::int16_t) { return std::int16_t{0}; },
    .enable_xon_xoff = [](void*, std::int16_t, std::int16_t,
                          std::int16_t) { return std::int16_t{0}; },
    .dtr = [](void*, std::int16_t, std::int16_t) { return std::int16_t{-1}; },
    .flush_input = ok_port,
    .send_byte =
        [](void*, std::int16_t, std::uint8_t) {
            ++bytesAccepted;
            return std::int16_t{0};
        },
    .send_bytes =
        [](void*, std::int16_t, const std::uint8_t*, std::int16_t n) {
            bytesAccepted += n;
            return n;
        },
    .wait_sent = ok_port,
    .receive_byte = [](void*, std::int16_t) { return std::int16_t{-1}; },
    .cts = line_on,
    .dsr = line_on,
    .cd = line_on,
};

// A repeating stretch of ordinary HP-GL; the pattern holds neither XON, XOFF,
// ESC nor ">" so every byte takes the filter's plain path.
std::vector<std::uint8_t> hpgl_pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (int i = 0; bytes.size() < size; ++i) {
        std::string line = "PU" + std::to_string(i % 10000) + "," + std::to_string(i * 7 % 10000) +
                           ";PD" + std::to_string(i * 13 % 10000) + "," +
                           std::to_string(i * 29 % 10000) + ";\n";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(size);
    return bytes;
}

constexpr std::size_t PATTERN_SIZE = 64 * 1024;

// Writes the plot file in pattern-sized pieces, so making it costs no memory.
std::string make_plot_file(std::int64_t size) {
    const char* dir = std::getenv("PENSPOOL_BENCH_DIR");
    std::string path =
        std::string(dir != nullptr ? dir : "/tmp") + "/core_bench_" + std::to_string(size) + ".plt";
    std::vector<std::uint8_t> pattern = hpgl_pattern(PATTERN_SIZE);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t left = size; left > 0;) {
        auto n = static_cast<std::streamsize>(
            left < static_cast<std::int64_t>(PATTERN_SIZE) ? left : PATTERN_SIZE);
        out.write(reinterpret_cast<const char*>(pattern.data()), n);
        left -= n;
    }
    return path;
}

// Peak resident memory in KB since the last reset.
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// Starts a fresh peak so each case reports its own; writing 5 to clear_refs
// resets VmHWM to the current resident size.
void reset_peak_rss() {
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return;
    if (write(fd, "5", 1) != 1) {
        // An older kernel keeps the peak of the whole run; the figure is then
        // an upper bound.
    }
    close(fd);
}

// The counting kit, installed before the session is made so that the
// session drives it.
void prepare_settings(SendSession& session) {
    PlotSettings& settings = session.settings;
    settings = PlotSettings{};
    settings.port = 1;
    settings.handshake = 1;
    settings.modemControl = 0;
}

void report(benchmark::State& state, std::int64_t bytesPerIteration) {
    state.SetBytesProcessed(state.iterations() * bytesPerIteration);
    state.counters["ns_per_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytesPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_kb"] = static_cast<double>(peak_rss_kb());
}

void BM_send_file(benchmark::State& state) {
    const std::int64_t size = state.range(0);
    std::string path = make_plot_file(size);
    install_serial_kit(COUNTING_KIT);
    SendSession session;
    prepare_settings(session);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("cannot open the plot file");
        return;
    }
    session.file.plotHandle = fd;
    session.file.fileSize = static_cast<std::int32_t>(size);
    reset_peak_rss();
    for (auto _ : state) {
        bytesAccepted = 0;
        SendResult result = send_file(session);
        benchmark::DoNotOptimize(result);
        if (result.end != SendEnd::DONE || bytesAccepted != size) {
            state.SkipWithError("the file did not go out whole");
            break;
        }
    }
    report(state, size);
    close(fd);
    session.file.plotHandle = -1;
    std::remove(path.c_str());
}

void BM_filter_bytes(benchmark::State& state) {
    const std::int64_t size = state.range(0);
    std::vector<std::uint8_t> pattern = hpgl_pattern(PATTERN_SIZE);
    install_serial_kit(COUNTING_KIT);
    SendSession session;
    prepare_settings(session);
    reset_peak_rss();
    for (auto _ : state) {
        bytesAccepted = 0;
        std::int16_t filterState = FILTER_SCAN;
        std::size_t at = 0;
        for (std::int64_t left = size; left > 0;) {
            auto n = static_cast<std::int16_t>(left < CHUNK_SIZE ? left : CHUNK_SIZE);
            if (at + static_cast<std::size_t>(n) > pattern.size())
                at = 0;
            SendResult result = filter_bytes(session, pattern.data() + at, n, &filterState);
            if (result.end != SendEnd::DONE) {
                state.SkipWithError("the filter did not take every byte");
                return;
            }
            at += static_cast<std::size_t>(n);
            left -= n;
        }
        benchmark::DoNotOptimize(bytesAccepted);
    }
    report(state, size);
}

constexpr std::int64_t MB = 1024 * 1024;
BENCHMARK(BM_send_file)->Arg(1 * MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_bytes)->Arg(1 * MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace penspool

BENCHMARK_MAIN();
