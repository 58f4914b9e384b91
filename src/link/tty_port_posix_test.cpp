// The kit over the tty port on a real pseudo-terminal pair: the kit opens the slave as
// COM2, and the test plays the plotter on the master. The lock directory is
// the test's own (PENSPOOL_SYSROOT).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/emergency_ports.h"
#include "link/serial_kit.h"
#include "link/tty_claim.h"
#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"

namespace penspool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int16_t COM2 = 1;
constexpr std::int16_t RATE_300 = 2;
constexpr std::int16_t RATE_57600 = 10;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The kit instance each test drives, made afresh over the real kit.
KitInstance* theKit = nullptr;

class PtyKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root.path.empty());
        std::filesystem::create_directories(root.file("run/lock"));
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slaveName = name;
        lockPath = root.file("run/lock/" + std::string(lock_file_name(slaveName).view()));
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        const char* previous = std::getenv("PENSPOOL_COM2");
        if (previous != nullptr)
            savedCom2 = previous;
        hadCom2 = previous != nullptr;
        setenv("PENSPOOL_COM2", slaveName.c_str(), 1);
        previousKit = &install_serial_kit(posix_serial_kit());
        instance = std::make_unique<KitInstance>();
        theKit = instance.get();
        ASSERT_EQ(kit_start(*theKit, KIT_BUFFER_KB), 0);
    }
    void TearDown() override {
        kit_stop(*theKit);
        instance.reset();
        theKit = nullptr;
        install_serial_kit(*previousKit);
        if (hadCom2) {
            setenv("PENSPOOL_COM2", savedCom2.c_str(), 1);
        } else {
            unsetenv("PENSPOOL_COM2");
        }
        if (master >= 0)
            close(master);
        close(slave);
    }

    /// Opens COM2 at `rateCode`, 8N1, with XON/XOFF on when asked.
    void open_com2(std::int16_t rateCode, bool xonXoff, std::uint8_t modemControl = 0) {
        ASSERT_EQ(kit_open_port(*theKit, COM2, modemControl), 0);
        kit_set_line(*theKit, COM2, rateCode, 0, 1, 0);
        if (xonXoff) {
            ASSERT_EQ(kit_enable_xon_xoff(*theKit, COM2, FLOW_LOW_MARK, FLOW_HIGH_MARK), 0);
        }
    }

    /// Writes every byte of `bytes` to the master, waiting for room.
    void plotter_sends(const std::string& bytes) {
        std::size_t done = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (done < bytes.size() && Clock::now() < deadline) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd pfd{.fd = master, .events = POLLOUT, .revents = 0};
                poll(&pfd, 1, 10);
            }
        }
        ASSERT_EQ(done, bytes.size());
    }

    /// Reads from the master until `count` bytes came or a deadline passed.
    std::string plotter_reads(std::size_t count) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (got.size() < count && Clock::now() < deadline) {
            char buffer[512];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            } else {
                pollfd pfd{.fd = master, .events = POLLIN, .revents = 0};
                poll(&pfd, 1, 10);
            }
        }
        return got;
    }

    /// What kit_receive_byte delivers until `count` bytes or a deadline.
    static std::string kit_receives(std::size_t count) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (got.size() < count && Clock::now() < deadline) {
            std::int16_t b = kit_receive_byte(*theKit, COM2);
            if (b >= 0)
                got += static_cast<char>(b);
        }
        return got;
    }

    static std::string all_byte_values() {
        std::string bytes;
        for (int v = 0; v < 256; ++v) bytes += static_cast<char>(v);
        return bytes;
    }

    /// What the port's lock file holds; nullopt when there is none.
    std::optional<std::string> lock_file() const {
        std::ifstream in(lockPath);
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// Whether the port is open for its holder alone (TIOCEXCL).
    bool exclusive() const {
        int on = 0;
        return ioctl(slave, TIOCGEXCL, &on) == 0 && on != 0;
    }

    ScopedTempDir root{"kit"};
    ScopedVariable sysroot{"PENSPOOL_SYSROOT", root.path};
    std::string lockPath;
    int master = -1;
    int slave = -1;
    std::string slaveName;
    std::string savedCom2;
    bool hadCom2 = false;
    const SerialKit* previousKit = nullptr;
    std::unique_ptr<KitInstance> instance;
};

/// The most bytes the kit hands the driver at once: 8 ms of line time at
/// 57600, which with the driver's latency leaves the plotter's 80 bytes of
/// room after an XOFF enough.
constexpr std::int16_t WIDEST_WINDOW = 48;

/// Hands `bytes` to kit_send_bytes until it has taken them all; false when
/// a call took none or more than the line may hold.
bool send_in_runs(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = static_cast<std::int16_t>(bytes.size() - done);
        std::int16_t taken = kit_send_bytes(
            *theKit, COM2, reinterpret_cast<const std::uint8_t*>(bytes.data() + done), n);
        if (taken < 1 || taken > WIDEST_WINDOW || taken > n)
            return false;
        done += static_cast<std::size_t>(taken);
    }
    return true;
}

TEST_F(PtyKitTest, EveryByteValueGoesOutUnchangedAndInOrder) {
    open_com2(RATE_57600, true);
    const std::string bytes = all_byte_values() + all_byte_values();
    for (char c : bytes) ASSERT_EQ(kit_send_byte(*theKit, COM2, static_cast<std::uint8_t>(c)), 0);
    EXPECT_EQ(plotter_reads(bytes.size()), bytes);
    ASSERT_TRUE(send_in_runs(bytes));
    EXPECT_EQ(plotter_reads(bytes.size()), bytes);
}

TEST_F(PtyKitTest, EveryByteValueComesInUnchangedButXonXoffWhileOn) {
    for (bool xonXoff : {false, true}) {
        SCOPED_TRACE(xonXoff ? "xon/xoff on" : "xon/xoff off");
        open_com2(RATE_57600, xonXoff);
        const std::string bytes = all_byte_values() + "12,34\r";
        std::string expected;
        for (char c : bytes) {
            if (!xonXoff || (c != XON && c != XOFF))
                expected += c;
        }
        plotter_sends(bytes);
        EXPECT_EQ(kit_receives(expected.size()), expected);
        EXPECT_EQ(kit_receive_byte(*theKit, COM2), -1);  // nothing more, after a bounded wait
        ASSERT_EQ(kit_close_port(*theKit, COM2), 0);
    }
}

class XoffTest : public PtyKitTest, public ::testing::WithParamInterface<bool> {};

// Sent a byte at a time and in runs.
TEST_P(XoffTest, XoffStopsTheFlowWithinSixteenBytesAndXonResumesIt) {
    const bool inRuns = GetParam();
    open_com2(RATE_300, true);
    // The plotter reads as it goes; after 20 bytes it sends "A", XOFF.
    std::atomic<int> accepted{0};
    std::atomic<int> acceptedAtXoff{-1};
    std::atomic<bool> done{false};
    // What the plotter has read: its thread appends, the test waits on it.
    std::mutex seenLock;
    std::string seen;
    auto seen_count = [&] {
        std::lock_guard<std::mutex> hold(seenLock);
        return seen.size();
    };
    std::thread plotter([&] {
        while (!done.load()) {
            char buffer[64];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> hold(seenLock);
                seen.append(buffer, static_cast<std::size_t>(n));
            }
            if (seen_count() >= 20 && acceptedAtXoff.load() < 0) {
                acceptedAtXoff.store(accepted.load());
                const char stop[] = {'A', static_cast<char>(XOFF)};
                ASSERT_EQ(write(master, stop, sizeof stop), 2);
            }
            pollfd pfd{.fd = master, .events = POLLIN, .revents = 0};
            poll(&pfd, 1, 5);
        }
    });

    std::string sent;
    int refused = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    while (refused == 0 && Clock::now() < deadline) {
        std::size_t from = sent.size() % alphabet.size();
        auto n = static_cast<std::int16_t>(inRuns ? alphabet.size() - from : 1);
        const auto* next = reinterpret_cast<const std::uint8_t*>(alphabet.data() + from);
        std::int16_t taken = inRuns ? kit_send_bytes(*theKit, COM2, next, n)
                                    : (kit_send_byte(*theKit, COM2, *next) < 0 ? -1 : 1);
        if (taken < 0) {
            ++refused;
        } else {
            sent.append(alphabet, from, static_cast<std::size_t>(taken));
            accepted.store(static_cast<int>(sent.size()));
        }
    }
    ASSERT_EQ(refused, 1) << "the kit never held off";
    ASSERT_GE(acceptedAtXoff.load(), 0);
    EXPECT_LE(static_cast<int>(sent.size()) - acceptedAtXoff.load(), 16);

    // Held off, a refused send costs (almost) no processor time.
    const double cpuBefore = cpu_seconds();
    const auto wallBefore = Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kit_send_byte(*theKit, COM2, 'x'), -1);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    EXPECT_LT(cpu_seconds() - cpuBefore, 0.25 * wall + 0.02);

    const char go[] = {static_cast<char>(XON), 'B'};
    ASSERT_EQ(write(master, go, sizeof go), 2);
    const std::string rest = "resumed";
    for (char c : rest) {
        std::int16_t result = -1;
        for (int attempt = 0; attempt < 50 && result < 0; ++attempt) {
            result = kit_send_byte(*theKit, COM2, static_cast<std::uint8_t>(c));
        }
        ASSERT_EQ(result, 0);
        sent += c;
    }
    const auto readDeadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < readDeadline && seen_count() < sent.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the plotter thread reads
    }
    done.store(true);
    plotter.join();
    EXPECT_EQ(seen, sent);
    EXPECT_EQ(kit_receives(2), "AB");
}
INSTANTIATE_TEST_SUITE_P(SingleBytesAndRuns, XoffTest, ::testing::Bool());

TEST_F(PtyKitTest, BytesInFlightAtCloseReachThePlotterAndTheSettingsComeBack) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    open_com2(RATE_300, true);
    // At 300 bits per second these sixteen bytes are still on the line.
    const std::string tail = "PU;SP0;IN;PG;EOF";
    for (char c : tail) ASSERT_EQ(kit_send_byte(*theKit, COM2, static_cast<std::uint8_t>(c)), 0);
    ASSERT_EQ(kit_close_port(*theKit, COM2), 0);
    EXPECT_EQ(plotter_reads(tail.size()), tail);

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag & HUPCL, 0u);
    EXPECT_EQ(kit_close_port(*theKit, COM2), -1);
}

TEST_F(PtyKitTest, EmergencyCloseGivesTheSettingsBackAtOnce) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    open_com2(RATE_300, true);
    for (char c : std::string("PU;PA0,0;")) {
        ASSERT_EQ(kit_send_byte(*theKit, COM2, static_cast<std::uint8_t>(c)), 0);
    }
    emergency_close_ports();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag & HUPCL, 0u);
    emergency_close_ports();  // nothing left to close
    EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
    EXPECT_EQ(kit_open_port(*theKit, COM2, 0), 0);
}

// A plotter that hangs up (its end of the pty closes, as a USB adapter that
// is pulled out) leaves a line that cannot come back: every call says so at
// once, and the lamps go off.
TEST_F(PtyKitTest, AHungUpLineIsGoneForGoodAndItsLampsGoOff) {
    open_com2(RATE_57600, true, 1);
    ASSERT_EQ(kit_send_byte(*theKit, COM2, 'a'), 0);
    EXPECT_EQ(kit_cts(*theKit, COM2), -1);
    close(master);
    master = -1;

    const double cpuBefore = cpu_seconds();
    const auto wallBefore = Clock::now();
    const std::uint8_t run[] = {'b', 'c'};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kit_send_byte(*theKit, COM2, 'b'), KIT_LINE_GONE);
        EXPECT_EQ(kit_send_bytes(*theKit, COM2, run, 2), KIT_LINE_GONE);
        EXPECT_EQ(kit_receive_byte(*theKit, COM2), KIT_LINE_GONE);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    EXPECT_LT(wall, 0.1) << "the kit waited on a line that is gone";
    EXPECT_LT(cpu_seconds() - cpuBefore, 0.25 * wall + 0.02);
    EXPECT_EQ(kit_cts(*theKit, COM2), 0);
    EXPECT_EQ(kit_dsr(*theKit, COM2), 0);
    EXPECT_EQ(kit_cd(*theKit, COM2), 0);
    EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
}

TEST_F(PtyKitTest, APtyHasNoModemLinesSoEveryInputReadsOn) {
    open_com2(RATE_57600, false, 1);
    EXPECT_EQ(kit_cts(*theKit, COM2), -1);
    EXPECT_EQ(kit_dsr(*theKit, COM2), -1);
    EXPECT_EQ(kit_cd(*theKit, COM2), -1);
    EXPECT_EQ(kit_dtr(*theKit, COM2, 2), -1);  // raised by the open with modem control
    kit_dtr(*theKit, COM2, 0);
    EXPECT_EQ(kit_dtr(*theKit, COM2, 2), 0);
    // With modem control on, the send and the receive do not wait for lines
    // that are not there.
    ASSERT_EQ(kit_send_byte(*theKit, COM2, 'x'), 0);
    EXPECT_EQ(plotter_reads(1), "x");
    plotter_sends("y");
    EXPECT_EQ(kit_receives(1), "y");
}

TEST_F(PtyKitTest, RateCodesSetTheLineSpeed) {
    struct Case {
        std::int16_t code;
        speed_t speed;
    };
    const std::vector<Case> cases = {
        {0, B110},   {2, B300},    {4, B1200},   {7, B9600},   {8, B19200},
        {9, B38400}, {10, B57600}, {11, B38400}, {30, B38400},
    };
    ASSERT_EQ(kit_open_port(*theKit, COM2, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        kit_set_line(*theKit, COM2, c.code, 0, 1, 1);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
    }
}

TEST_F(PtyKitTest, FlushInputThrowsAwayWhatIsQueued) {
    open_com2(RATE_57600, true);
    plotter_sends("stale");
    EXPECT_EQ(kit_receives(1), "s");
    EXPECT_EQ(kit_flush_input(*theKit, COM2), 0);
    EXPECT_EQ(kit_receive_byte(*theKit, COM2), -1);
    plotter_sends("new");
    EXPECT_EQ(kit_receives(3), "new");
}

TEST_F(PtyKitTest, MoreThanTheQueueHoldsKeepsTheFirstBytesInOrder) {
    open_com2(RATE_57600, false);
    std::string flood;
    for (int i = 0; i < 12000; ++i) flood += static_cast<char>('0' + i % 10);
    for (std::size_t at = 0; at < flood.size(); at += 1000) {
        plotter_sends(flood.substr(at, 1000));
        kit_cts(*theKit, COM2);  // every call that touches the port takes the line in
    }
    std::string got;
    for (std::int16_t b = kit_receive_byte(*theKit, COM2); b >= 0;
         b = kit_receive_byte(*theKit, COM2)) {
        got += static_cast<char>(b);
    }
    ASSERT_GE(got.size(), 8192u);
    EXPECT_EQ(got.substr(0, 8192), flood.substr(0, 8192));
}

TEST_F(PtyKitTest, PortCallsAnswerAsTheContractSays) {
    EXPECT_EQ(kit_close_port(*theKit, COM2), -1);
    EXPECT_EQ(kit_enable_xon_xoff(*theKit, COM2, 50, 1000), -1);
    EXPECT_EQ(kit_send_byte(*theKit, COM2, 'a'), -1);
    ASSERT_EQ(kit_open_port(*theKit, COM2, 0), 0);
    EXPECT_EQ(kit_open_port(*theKit, COM2, 0), -1);
    EXPECT_EQ(kit_open_port(*theKit, 0, 0), -1);  // the one receive queue is in use
    EXPECT_EQ(kit_enable_xon_xoff(*theKit, COM2, 1000, 50), -3);
    EXPECT_EQ(kit_enable_xon_xoff(*theKit, COM2, 50, 1000), 0);
    EXPECT_EQ(kit_enable_xon_xoff(*theKit, COM2, 50, 1000), -2);
    // Every index but 0 reaches COM2.
    ASSERT_EQ(kit_send_byte(*theKit, 5, 'z'), 0);
    EXPECT_EQ(plotter_reads(1), "z");
    EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
    EXPECT_EQ(kit_start(*theKit, KIT_BUFFER_KB), -1);  // started already
    EXPECT_EQ(kit_stop(*theKit), 0);
    EXPECT_EQ(kit_stop(*theKit), -1);
    EXPECT_EQ(kit_open_port(*theKit, COM2, 0), -1);  // not started
}

TEST_F(PtyKitTest, PortAbsentTellsWhetherTheDeviceIsATtyAndWhyNot) {
    char regular[] = "/tmp/penspool_not_a_tty_XXXXXX";
    int fd = mkstemp(regular);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string com1;
        std::int16_t answer;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/penspool/ttyS0", 1, "/nonexistent/penspool/ttyS0: no such device"},
        {regular, 1, std::string(regular) + ": not a serial device"},
        {"/dev/null", 1, "/dev/null: not a serial device"},
        {slaveName, 0, ""},
    };
    const char* previous = std::getenv("PENSPOOL_COM1");
    std::string saved = previous != nullptr ? previous : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com1);
        setenv("PENSPOOL_COM1", c.com1.c_str(), 1);
        EXPECT_EQ(kit_port_absent(*theKit, 0), c.answer);
        EXPECT_EQ(std::string(kit_port_problem(*theKit)), c.problem);
    }
    if (previous != nullptr) {
        setenv("PENSPOOL_COM1", saved.c_str(), 1);
    } else {
        unsetenv("PENSPOOL_COM1");
    }
    unlink(regular);
    EXPECT_EQ(kit_port_absent(*theKit, COM2), 0);
    EXPECT_EQ(kit_port_absent(*theKit, 2), -1);
}

// The port is this program's alone while it is open: its lock file names
// this process in ten characters, named after the device the links lead to,
// and it holds the advisory lock and the exclusive open. Every close gives
// all three back.
TEST_F(PtyKitTest, OpeningTakesThePortAndEveryCloseGivesItBack) {
    const std::string link = root.file("by-id-plotter");
    ASSERT_EQ(symlink(slaveName.c_str(), link.c_str()), 0);
    ScopedVariable com2("PENSPOOL_COM2", link);
    for (const bool emergency : {false, true}) {
        SCOPED_TRACE(emergency ? "emergency close" : "close");
        ASSERT_EQ(kit_open_port(*theKit, COM2, 0), 0);
        EXPECT_EQ(lock_file(), std::string(lock_file_text(getpid()).view()));
        EXPECT_TRUE(exclusive());
        int other = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);  // root may open it all the same
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        if (emergency)
            emergency_close_ports();
        EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
        EXPECT_EQ(lock_file(), std::nullopt);
        EXPECT_FALSE(exclusive());
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    }
}

// A port that another program holds is refused before anything is sent,
// with the holder where it is known; what that program holds stays as it
// is, nothing of this one's is left behind, and the port opens once it is
// free.
TEST_F(PtyKitTest, APortThatAnotherProgramHoldsIsRefusedAsInUse) {
    auto command_of = [](int pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string command;
        std::getline(in, command);
        return command;
    };
    const std::string parentLock = std::string(lock_file_text(getppid()).view());
    int other = -1;
    struct Case {
        const char* name;
        std::function<void()> hold;
        std::function<void()> free;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a lock file of a process that runs", [&] { std::ofstream(lockPath) << parentLock; },
         [&] { std::filesystem::remove(lockPath); },
         slaveName + " is in use by process " + std::to_string(getppid()) + " (" +
             command_of(getppid()) + ")"},
        {"an advisory lock",
         [&] {
             other = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
         },
         [&] { close(other); },
         slaveName + " is in use by process " + std::to_string(getpid()) + " (" +
             command_of(getpid()) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> before = lock_file();
        c.hold();
        const std::optional<std::string> held = lock_file();
        EXPECT_EQ(kit_open_port(*theKit, COM2, 0), KIT_PORT_IN_USE);
        EXPECT_EQ(std::string(kit_port_problem(*theKit)), c.problem);
        EXPECT_EQ(lock_file(), held);
        EXPECT_FALSE(exclusive());
        EXPECT_EQ(kit_send_byte(*theKit, COM2, 'x'), -1);
        c.free();
        EXPECT_EQ(lock_file(), before);
        ASSERT_EQ(kit_open_port(*theKit, COM2, 0), 0);
        EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
    }
    char sent = 0;
    EXPECT_EQ(read(master, &sent, 1), -1) << "the plotter received a byte";
}

// A lock that no running process holds is taken over: its process has
// ended, it names none, or it names this process (left by an earlier one of
// the same number). Where no lock directory can be written, the advisory
// lock and the exclusive open still hold the port.
TEST_F(PtyKitTest, AStaleLockIsTakenOverAndNoLockDirectoryIsNoFailure) {
    pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::vector<std::string> stale = {std::string(lock_file_text(ended).view()), "garbage\n",
                                            "", std::string(lock_file_text(getpid()).view())};
    const std::string mine = std::string(lock_file_text(getpid()).view());
    for (const std::string& text : stale) {
        SCOPED_TRACE(text);
        std::ofstream(lockPath) << text;
        ASSERT_EQ(kit_open_port(*theKit, COM2, 0), 0);
        EXPECT_EQ(lock_file(), mine);
        EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
        EXPECT_EQ(lock_file(), std::nullopt);
    }

    std::filesystem::remove_all(root.file("run"));
    ASSERT_EQ(kit_open_port(*theKit, COM2, 0), 0);
    EXPECT_TRUE(exclusive());
    int other = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    EXPECT_EQ(kit_close_port(*theKit, COM2), 0);
    EXPECT_TRUE(std::filesystem::is_empty(root.path));
}

TEST_F(PtyKitTest, CtrlBreakSetsTheFlagAndQueuesAKeyUntilTheKitStops) {
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    EXPECT_EQ(kit_trap_break(*theKit), 1);
    EXPECT_EQ(kit_trap_break(*theKit), 2);
    EXPECT_EQ(kit_key_waiting(*theKit), 0);

    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(kit_key_waiting(*theKit), -1);
    EXPECT_EQ(kit_read_key(*theKit), 0);
    EXPECT_EQ(kit_key_waiting(*theKit), 0);
    EXPECT_EQ(kit_break_pressed(*theKit), 1);
    EXPECT_EQ(kit_break_pressed(*theKit), 0);

    ASSERT_EQ(kit_stop(*theKit), 0);
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace penspool
