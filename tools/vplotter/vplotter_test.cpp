// Runs the real vplotter binary on a real pty and checks what it leaves.
#include "vplotter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::vplotter {
namespace {

namespace fs = std::filesystem;

// The number after "name": in a stats file; -1 when missing.
double json_number(const std::string& json, const std::string& name) {
    std::size_t at = json.find("\"" + name + "\": ");
    if (at == std::string::npos)
        return -1;
    return std::strtod(json.c_str() + at + name.size() + 4, nullptr);
}

bool json_has(const std::string& json, const std::string& name, const std::string& value) {
    return json.find("\"" + name + "\": " + value + ",") != std::string::npos ||
           json.find("\"" + name + "\": " + value + "\n") != std::string::npos;
}

class VplotterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    void TearDown() override {
        if (plotter.pid > 0 && exitStatus == NOT_WAITED)
            stop_child(plotter.pid, std::chrono::milliseconds(0), SIGKILL);
        close_child_pipes(plotter);
    }
    std::string path(const char* name) const { return dir.file(name); }

    // Starts the plotter and returns its line, read from its first output line.
    std::string start(std::vector<std::string> args) {
        args.insert(args.begin(), VPLOTTER_BINARY);
        plotter = start_child({.argv = args, .output = ChildStream::PIPE});
        if (plotter.pid < 0)
            return {};
        return read_line(plotter.output);
    }
    int finish() { return exitStatus = wait_for_exit(plotter.pid); }

    static int open_line(const std::string& line) {
        int fd = open(line.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(fd, TCSANOW, &raw);
        }
        return fd;
    }
    static void send(int fd, const std::string& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads from the line until `count` bytes have come or the deadline.
    static std::string receive(int fd, std::size_t count) {
        std::string got;
        wait_until([&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
                char chunk[256];
                ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
                if (n > 0)
                    got.append(chunk, static_cast<std::size_t>(n));
            }
            return got.size() >= count;
        });
        return got;
    }

    static constexpr int NOT_WAITED = -2;
    ScopedTempDir dir{"vplotter"};
    Child plotter;
    int exitStatus = NOT_WAITED;
};

TEST_F(VplotterTest, SessionIsCapturedAnsweredAndSummedAfterASetUpOpen) {
    std::string line = start({"--once", "--baud", "0", "--capture", path("capture"), "--stats",
                              path("stats"), "--link", path("plotter")});
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
    EXPECT_EQ(fs::read_symlink(path("plotter")).string(), line);

    // A sender that opens the line to set it up and closes it again does not
    // end the run: the connection starts with the first byte.
    int setUp = open_line(path("plotter"));
    ASSERT_GE(setUp, 0);
    close(setUp);

    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    const std::string data = "IN;OH;OP;OI;PU;";
    send(fd, data);
    EXPECT_EQ(receive(fd, 40), "0,0,10365,7962\r250,279,10250,7479\r7475A\r");
    close(fd);

    ASSERT_EQ(finish(), 0);
    EXPECT_EQ(file_text(path("capture")), data);
    std::string stats = file_text(path("stats"));
    EXPECT_TRUE(json_has(stats, "bytes_received", "15")) << stats;
    EXPECT_TRUE(json_has(stats, "bytes_lost", "0"));
    EXPECT_TRUE(json_has(stats, "replies_sent", "3"));
    EXPECT_TRUE(json_has(stats, "connections", "1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("plotter"))));
}

TEST_F(VplotterTest, XoffStopsTheSenderUntilTheBufferHasPlottedDown) {
    std::string line = start({"--once", "--baud", "0", "--buffer", "64", "--plot-rate", "200",
                              "--xoff-at", "16", "--xon-at", "32", "--stats", path("stats")});
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, std::string(48, 'a'));
    EXPECT_EQ(receive(fd, 1), "\x13");
    EXPECT_EQ(receive(fd, 1), "\x11");
    send(fd, std::string(8, 'b'));
    close(fd);

    ASSERT_EQ(finish(), 0);
    std::string stats = file_text(path("stats"));
    EXPECT_TRUE(json_has(stats, "bytes_received", "56")) << stats;
    EXPECT_TRUE(json_has(stats, "xoff_count", "1"));
    EXPECT_TRUE(json_has(stats, "xon_count", "1"));
    EXPECT_TRUE(json_has(stats, "bytes_after_xoff", "[0]"));
    EXPECT_TRUE(json_has(stats, "bytes_lost", "0"));
}

// The queries go past a full buffer and a held XOFF, and an instruction
// split between two reads is still one.
TEST_F(VplotterTest, QueriesAreAnsweredAsTheyArriveEvenWithTheBufferFull) {
    std::string line =
        start({"--once", "--baud", "0", "--buffer", "100", "--plot-rate", "1", "--xoff-at", "10",
               "--xon-at", "20", "--capture", path("capture"), "--stats", path("stats")});
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, std::string(95, 'a'));
    EXPECT_EQ(receive(fd, 1), "\x13");
    send(fd, "\x1B");
    ASSERT_TRUE(wait_until([&] { return file_text(path("capture")).size() == 96; }));
    send(fd, ".B");
    // 5 free, or a little more should the plotter have drawn a byte a second
    // meanwhile on a slow machine.
    std::string free = receive(fd, 2);
    EXPECT_TRUE(free == "5\r" || free == "6\r") << free;
    send(fd, "\x1B.E");
    EXPECT_EQ(receive(fd, 2), "0\r");
    // The XON the abort brings goes out ahead of any answer.
    send(fd, "\x1B.K\x1B.B\x1B.O");
    EXPECT_EQ(receive(fd, 7),
              "\x11"
              "100\r8\r");
    close(fd);

    ASSERT_EQ(finish(), 0);
    std::string stats = file_text(path("stats"));
    EXPECT_TRUE(json_has(stats, "esc_b_answers", "2")) << stats;
    EXPECT_TRUE(json_has(stats, "esc_e_answers", "1"));
    EXPECT_TRUE(json_has(stats, "esc_o_answers", "1"));
    EXPECT_TRUE(json_has(stats, "buffer_discards", "1"));
    EXPECT_TRUE(json_has(stats, "device_control_bytes", "15"));
    EXPECT_EQ(json_number(stats, "bytes_plotted") + json_number(stats, "bytes_discarded"), 95);
}

// An adapter that drops XOFF: nothing reaches the sender, the buffer
// overflows, and the plotter reports it when asked.
TEST_F(VplotterTest, DroppedXoffNeverReachesTheSender) {
    std::string line =
        start({"--once", "--baud", "0", "--buffer", "64", "--plot-rate", "1", "--xoff-at", "10",
               "--xon-at", "20", "--drop-xoff", "--stats", path("stats")});
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, std::string(100, 'a') + "\x1B.E");
    EXPECT_EQ(receive(fd, 3), "16\r");
    close(fd);

    ASSERT_EQ(finish(), 0);
    std::string stats = file_text(path("stats"));
    EXPECT_TRUE(json_has(stats, "xoff_count", "1")) << stats;
    EXPECT_TRUE(json_has(stats, "bytes_lost", "36"));
    EXPECT_TRUE(json_has(stats, "io_error", "0"));
}

TEST_F(VplotterTest, HangsUpAfterItsByteCount) {
    std::string line = start({"--hangup-after", "5", "--baud", "0", "--capture", path("capture"),
                              "--stats", path("stats")});
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, "0123456789");
    EXPECT_TRUE(wait_until([&] {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
    }));
    close(fd);

    ASSERT_EQ(finish(), 0);
    EXPECT_EQ(file_text(path("capture")), "01234");
    std::string stats = file_text(path("stats"));
    EXPECT_TRUE(json_has(stats, "hung_up", "true")) << stats;
    EXPECT_TRUE(json_has(stats, "bytes_received", "5"));
}

// At 9600 baud a byte takes 1041666 ns; bytes written at once arrive one
// byte time apart, whatever the pty does.
TEST_F(VplotterTest, LinePacesArrivalsAndSigtermStillWritesTheFiles) {
    std::string line =
        start({"--baud", "9600", "--capture", path("capture"), "--stats", path("stats")});
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, std::string(96, 'x'));
    ASSERT_TRUE(wait_until([&] { return file_text(path("capture")).size() == 96; }));
    kill(plotter.pid, SIGTERM);

    ASSERT_EQ(finish(), 0);
    close(fd);
    std::string stats = file_text(path("stats"));
    EXPECT_TRUE(json_has(stats, "bytes_received", "96")) << stats;
    double span = json_number(stats, "last_byte_s") - json_number(stats, "first_byte_s");
    EXPECT_NEAR(span, 95 * 1041666e-9, 1e-9);
    EXPECT_TRUE(json_has(stats, "connections", "1"));
}

// Two drawings on one connection (parted by a page change) and a third from
// the next sender give three pictures.
TEST_F(VplotterTest, PreviewHasAPicturePerPlotFile) {
    if (run_for_output({"/bin/sh", "-c", "command -v hp2xx"}).empty())
        GTEST_SKIP() << "hp2xx is not installed";
    std::string line = start({"--baud", "0", "--preview", path("preview.png")});
    auto holds_line = [&] {
        for (const fs::directory_entry& fd :
             fs::directory_iterator("/proc/" + std::to_string(plotter.pid) + "/fd")) {
            std::error_code error;
            if (fs::read_symlink(fd.path(), error).string() == line)
                return true;
        }
        return false;
    };
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, "IN;SP1;PD1000,1000;PG;\r\nSP1;PD0,1000;");
    // The plotter lets go of the line at the first byte and takes it again
    // once the sender has gone.
    ASSERT_TRUE(wait_until([&] { return !holds_line(); }));
    close(fd);
    ASSERT_TRUE(wait_until(holds_line));
    fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, "SP1;PD500,500;");
    ASSERT_TRUE(wait_until([&] { return !holds_line(); }));
    close(fd);
    ASSERT_TRUE(wait_until(holds_line));
    kill(plotter.pid, SIGTERM);

    ASSERT_EQ(finish(), 0);
    for (const char* name : {"preview.png", "preview-2.png", "preview-3.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file_text(path(name)).substr(0, 4), "\x89PNG");
    }
    EXPECT_FALSE(fs::exists(path("preview-4.png")));
}

// What the pen drew is in the file while the plotter runs; a power cut
// after 20 bytes and one on SIGUSR1 each start it afresh, and a second run
// adds to the file.
TEST_F(VplotterTest, StrokesAreWrittenAsDrawnAndAPowerCutStartsThePlotterAfresh) {
    const std::string strokes = path("strokes");
    std::string line = start({"--baud", "0", "--strokes", strokes, "--power-cut-after", "20"});
    int fd = open_line(line);
    ASSERT_GE(fd, 0);
    auto holds = [&](const std::string& text) {
        return wait_until([&] { return file_text(strokes).find(text) != std::string::npos; });
    };
    send(fd, "SP1;PD100,0;PR;");
    EXPECT_TRUE(holds("stroke 1 0.000 0.000 100.000 0.000 12 solid\n"));
    // The power goes at the "0" of "100": the rest is read afresh, absolute
    // from the origin.
    send(fd, "PD100,0;SP2;PD0,100;");
    EXPECT_TRUE(holds("stroke 2 0.000 0.000 0.000 100.000 35 solid\n"));
    kill(plotter.pid, SIGUSR1);
    EXPECT_TRUE(holds("power-cut 35 0\n"));
    send(fd, "PD50,0;");
    EXPECT_TRUE(holds("stroke 0 0.000 0.000 50.000 0.000 42 solid\n"));
    kill(plotter.pid, SIGTERM);
    ASSERT_EQ(finish(), 0);
    close(fd);
    const std::string firstRun =
        "vplotter-strokes 1\n"
        "connection 1\n"
        "stroke 1 0.000 0.000 100.000 0.000 12 solid\n"
        "power-cut 20 0\n"
        "stroke 2 0.000 0.000 0.000 100.000 35 solid\n"
        "power-cut 35 0\n"
        "stroke 0 0.000 0.000 50.000 0.000 42 solid\n"
        "end\n";
    EXPECT_EQ(file_text(strokes), firstRun);

    exitStatus = NOT_WAITED;
    close_child_pipes(plotter);
    line = start({"--baud", "0", "--once", "--strokes", strokes, "--strokes-append"});
    fd = open_line(line);
    ASSERT_GE(fd, 0);
    send(fd, "SP3;PD0,10;");
    close(fd);
    ASSERT_EQ(finish(), 0);
    EXPECT_EQ(file_text(strokes), firstRun +
                                      "vplotter-strokes 1\n"
                                      "connection 1\n"
                                      "stroke 3 0.000 0.000 0.000 10.000 11 solid\n"
                                      "end\n");
}

TEST_F(VplotterTest, RefusesBadOptionsAndUnusableFiles) {
    EXPECT_EQ(start({"--buffer", "none"}), "");
    EXPECT_EQ(finish(), EXIT_SETUP_FAILED);
    exitStatus = NOT_WAITED;
    close(plotter.output);
    plotter.output = -1;
    EXPECT_EQ(start({"--capture", path("missing/capture")}), "");
    EXPECT_EQ(finish(), EXIT_SETUP_FAILED);
}

}  // namespace
}  // namespace penspool::vplotter
