#include "harness/plotter_run.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace penspool::e2e {

namespace {

std::int64_t number_field(const std::string& json, const std::string& name) {
    std::string key = "\"" + name + "\": ";
    std::size_t at = json.find(key);
    if (at == std::string::npos)
        return -1;
    return std::strtoll(json.c_str() + at + key.size(), nullptr, 10);
}

std::string word_field(const std::string& json, const std::string& name) {
    std::string key = "\"" + name + "\": ";
    std::size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    std::size_t start = at + key.size();
    std::size_t end = json.find_first_of(",\n}", start);
    return json.substr(start, end - start);
}

std::size_t file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

}  // namespace

namespace {

const std::string SANITIZER_OPTIONS = "detect_leaks=1:abort_on_error=0:exitcode=99";

void preload(Command& command, const Tools& tools) {
    command.environment["LD_PRELOAD"] = tools.modemPreload;
    // The preload library comes before the sanitizer runtime.
    command.environment["ASAN_OPTIONS"] = SANITIZER_OPTIONS + ":verify_asan_link_order=0";
}

}  // namespace

PlotterStats parse_plotter_stats(const std::string& json) {
    PlotterStats s;
    s.json = json;
    s.bytesReceived = number_field(json, "bytes_received");
    s.bytesLost = number_field(json, "bytes_lost");
    s.xoffCount = number_field(json, "xoff_count");
    s.maxBytesAfterXoff = number_field(json, "max_bytes_after_xoff");
    s.repliesSent = number_field(json, "replies_sent");
    s.acknowledgementsSent = number_field(json, "acknowledgements_sent");
    s.bytesWhileCtsOrDsrOff = number_field(json, "bytes_while_cts_or_dsr_off");
    s.connections = number_field(json, "connections");
    s.bufferDiscards = number_field(json, "buffer_discards");
    s.bytesDiscarded = number_field(json, "bytes_discarded");
    s.ioError = number_field(json, "io_error");
    s.hungUp = word_field(json, "hung_up");
    s.finalDtr = word_field(json, "final_dtr");
    s.finalRts = word_field(json, "final_rts");
    s.valid = s.bytesReceived >= 0 && s.bytesLost >= 0 && s.maxBytesAfterXoff >= 0;
    return s;
}

VirtualPlotter::VirtualPlotter(const Tools& tools, const std::string& directory)
    : tools_(tools),
      directory_(directory),
      capture_(directory + "/plotter.capture"),
      statsPath_(directory + "/plotter.stats") {}

VirtualPlotter::~VirtualPlotter() {
    if (pid_ > 0)
        stop_child(pid_, std::chrono::milliseconds(0), SIGKILL);
}

bool VirtualPlotter::start(const std::vector<std::string>& options, bool modemLines) {
    if (tools_.vplotter.empty()) {
        error_ = "the virtual plotter is not built";
        return false;
    }
    // The plotter takes bytes off the pty as they come: penspool paces the
    // line itself, and the plotter's count of bytes after an XOFF holds only
    // what was sent after it.
    std::vector<std::string> words = {tools_.vplotter, "--once", "--baud",  "0",
                                      "--capture",     capture_, "--stats", statsPath_};
    if (modemLines) {
        modemLines_ = directory_ + "/plotter.lines";
        words.insert(words.end(), {"--modem-lines", modemLines_});
    }
    words.insert(words.end(), options.begin(), options.end());
    Child child = start_child({.argv = words, .output = ChildStream::PIPE});
    if (child.pid < 0) {
        error_ = "cannot start the plotter: " + child.failure;
        return false;
    }
    pid_ = child.pid;
    line_ = read_line(child.output, DEFAULT_DEADLINE);
    close_child_pipes(child);
    if (line_.rfind("/dev/", 0) != 0) {
        error_ = "the plotter printed no line: \"" + line_ + "\"";
        return false;
    }
    return true;
}

std::string VirtualPlotter::received() const {
    return read_file(capture_);
}

bool VirtualPlotter::wait_received(std::size_t count, std::chrono::milliseconds deadline) const {
    return wait_until([&] { return file_size(capture_) >= count; }, deadline);
}

bool VirtualPlotter::wait_quiet(std::chrono::milliseconds quiet,
                                std::chrono::milliseconds deadline) const {
    std::size_t last = file_size(capture_);
    Clock::time_point lastChange = Clock::now();
    return wait_until(
        [&] {
            std::size_t now = file_size(capture_);
            if (now != last) {
                last = now;
                lastChange = Clock::now();
            }
            return Clock::now() - lastChange >= quiet;
        },
        deadline);
}

void VirtualPlotter::signal(int signal) const {
    if (pid_ > 0)
        kill(pid_, signal);
}

bool VirtualPlotter::finish(bool senderCame, std::chrono::milliseconds deadline) {
    if (pid_ <= 0)
        return false;
    if (!senderCame)
        kill(pid_, SIGTERM);
    bool ended = reap_within(pid_, deadline).has_value();
    if (!ended)
        stop_child(pid_, std::chrono::milliseconds(0), SIGKILL);
    pid_ = -1;
    stats_ = parse_plotter_stats(read_file(statsPath_));
    return ended;
}

std::string with_directory(std::string text, const std::string& directory) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, directory);
    }
    return text;
}

std::string spool_output_path(const std::string& directory, const std::string& stream) {
    return directory + "/penspool." + stream;
}

Command spool_command(const Tools& tools, const std::string& directory,
                      const VirtualPlotter& plotter, const std::vector<std::string>& words,
                      bool modemLines) {
    Command command;
    command.argv = {tools.penspool};
    command.argv.insert(command.argv.end(), words.begin(), words.end());
    command.environment = {
        {"PENSPOOL_COM2", plotter.line()},
        {"PENSPOOL_COM1", std::nullopt},
        {"PENSPOOL_OPT", std::nullopt},
        {"DW_PLTR", std::nullopt},
        {"DW_PLTFILES", std::nullopt},
        // Resume records stay in the case's directory.
        {"XDG_STATE_HOME", directory + "/state"},
        // Any sanitizer report ends the run with a status the case notices.
        {"ASAN_OPTIONS", SANITIZER_OPTIONS},
        {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=99"},
    };
    if (modemLines) {
        preload(command, tools);
        command.environment["PENSPOOL_MODEM_LINES"] = plotter.modem_lines();
        command.environment["PENSPOOL_MODEM_DEVICE"] = plotter.line();
    }
    command.workingDirectory = directory;
    command.stdoutPath = spool_output_path(directory, "out");
    command.stderrPath = spool_output_path(directory, "err");
    return command;
}

void reach_plotter_as(Command& command, const Tools& tools, const VirtualPlotter& plotter,
                      const std::string& device, const std::string& lockRoot) {
    preload(command, tools);
    std::filesystem::create_directories(lockRoot + "/run/lock");
    command.environment["PENSPOOL_SYSROOT"] = lockRoot;
    command.environment["PENSPOOL_COM1"] = std::nullopt;
    command.environment["PENSPOOL_COM2"] = std::nullopt;
    command.environment["PENSPOOL_SERIAL_DEVICE"] = device + "=" + plotter.line();
}

void unplug_plotter_after(Command& command, const Tools& tools, const VirtualPlotter& plotter,
                          int after, const std::string& error) {
    preload(command, tools);
    command.environment["PENSPOOL_UNPLUG_DEVICE"] = plotter.line();
    command.environment["PENSPOOL_UNPLUG_AFTER"] = std::to_string(after);
    command.environment["PENSPOOL_UNPLUG_ERRNO"] = error;
}

std::chrono::milliseconds cpu_time_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::chrono::milliseconds(-1000);
    // After the command's name: state is field 3, utime 14, stime 15.
    const char* p = stat.c_str() + close + 2;
    long long ticks[2] = {0, 0};
    for (int field = 3; field <= 15; ++field) {
        char* end = nullptr;
        long long value = std::strtoll(p, &end, 10);
        if (field == 14 || field == 15)
            ticks[field - 14] = value;
        p = end != p ? end : std::strchr(p, ' ');
        if (p == nullptr)
            return std::chrono::milliseconds(-1000);
        while (*p == ' ') ++p;
    }
    long perSecond = sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds((ticks[0] + ticks[1]) * 1000 / perSecond);
}

std::uint64_t hash_of(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::size_t first_difference(const std::string& a, const std::string& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return i;
    }
    return a.size() == b.size() ? std::string::npos : n;
}

bool write_files(const std::string& directory, const std::vector<PlotFile>& files,
                 const std::string& config) {
    for (const PlotFile& file : files) {
        std::filesystem::path path = directory + "/" + file.name;
        std::error_code failed;
        std::filesystem::create_directories(path.parent_path(), failed);
        if (failed || !write_file(path.string(), file.content))
            return false;
    }
    return config.empty() || write_file(directory + "/plotter.plt", config);
}

void expect_line_kept(const PlotterStats& stats, std::int64_t mostAfterXoff) {
    ASSERT_TRUE(stats.valid) << stats.json;
    EXPECT_EQ(stats.bytesLost, 0) << stats.json;
    EXPECT_LE(stats.maxBytesAfterXoff, mostAfterXoff) << stats.json;
}

std::string every_byte_value(int rounds) {
    std::string bytes;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>((i * (2 * round + 1) + round) & 0xFF);
    }
    return bytes;
}

std::string long_hpgl(std::size_t size) {
    std::string plot = "IN;SP1;";
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return std::to_string((seed >> 8) % 10000);
    };
    while (plot.size() < size) {
        plot += "PU" + next() + "," + next() + ";PD" + next() + "," + next() + "," + next() + "," +
                next() + ";\n";
    }
    return plot + "PU;SP0;";
}

std::string plain_plot(std::size_t size) {
    std::string plot = "IN;SP1;";
    for (int i = 0; plot.size() < size; ++i) {
        plot += "PU" + std::to_string(100 + i % 50) + ",100;PD2000,100,2000,2000,100,2000;\n";
    }
    return plot + "PU;SP0;";
}

std::string postscript_text(std::size_t size) {
    std::string text = "%!PS-Adobe-3.0\n";
    for (int i = 0; text.size() < size; ++i)
        text += std::to_string(100 + i % 50) + " 100 moveto 2000 2000 lineto stroke\n";
    return text + "showpage\n";
}

std::string plot_with_every_byte(std::size_t size) {
    std::string plot;
    for (int value = 0; value < 256; ++value) plot += static_cast<char>(value);
    return plot + plain_plot(size);
}

std::string origin_directive(const std::string& parameters) {
    return "\033<PLOT ORIGIN " + parameters + ";";
}

std::string without_queries(std::string bytes) {
    for (const std::string& query : BUFFER_QUERIES) {
        for (std::size_t at = bytes.find(query); at != std::string::npos; at = bytes.find(query))
            bytes.erase(at, query.size());
    }
    return bytes;
}

StreamCheck plot_among_queries(std::string plot) {
    return [plot](const std::string& received) {
        if (received.find(BUFFER_QUERIES[0]) == std::string::npos)
            return ::testing::AssertionFailure() << "the plotter was never asked its room";
        return exactly(plot)(without_queries(received));
    };
}

StreamCheck exactly(std::string expected) {
    return [expected](const std::string& received) {
        std::size_t at = first_difference(received, expected);
        if (at == std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << received.size() << " bytes received, " << expected.size()
               << " expected; first difference at " << at << ": received \""
               << received.substr(at, 40) << "\", expected \"" << expected.substr(at, 40) << "\"";
    };
}

StreamCheck cut_then(std::string cut, std::string then) {
    return [cut, then](const std::string& received) {
        if (received.size() <= then.size() ||
            received.compare(received.size() - then.size(), then.size(), then) != 0) {
            return ::testing::AssertionFailure()
                   << "the received " << received.size() << " bytes do not end with the "
                   << then.size() << " bytes of the next file";
        }
        std::size_t sent = received.size() - then.size();
        if (sent == 0 || sent >= cut.size() || cut.compare(0, sent, received, 0, sent) != 0) {
            return ::testing::AssertionFailure()
                   << "the first " << sent << " bytes are not a part of the " << cut.size()
                   << "-byte file that was cut short";
        }
        return ::testing::AssertionSuccess();
    };
}

StreamCheck part_of(std::string cut, std::size_t low, std::size_t high) {
    return [cut, low, high](const std::string& received) {
        if (received.size() < low || received.size() > high) {
            return ::testing::AssertionFailure()
                   << received.size() << " bytes received, not " << low << " to " << high;
        }
        if (cut.compare(0, received.size(), received) != 0) {
            return ::testing::AssertionFailure()
                   << "the bytes received part from the file at "
                   << first_difference(received, cut.substr(0, received.size()));
        }
        return ::testing::AssertionSuccess();
    };
}

::testing::AssertionResult terminal_restored(const Terminal& terminal) {
    if (terminal.terminal_settings() != terminal.settings_before()) {
        return ::testing::AssertionFailure() << "the settings were " << terminal.settings_before()
                                             << " and are " << terminal.terminal_settings();
    }
    if (!terminal.cursor_visible())
        return ::testing::AssertionFailure() << "the cursor is hidden";
    if (terminal.alternate_screen())
        return ::testing::AssertionFailure() << "the alternate screen is still in use";
    return ::testing::AssertionSuccess();
}

std::string row_at(int column, const std::string& text) {
    std::string row = std::string(static_cast<std::size_t>(column), ' ') + text;
    row.resize(80, ' ');
    return row;
}

}  // namespace penspool::e2e
