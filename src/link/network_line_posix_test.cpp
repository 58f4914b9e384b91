// The network line against a real ser2net that bridges a loopback port to a
// pty the test holds: the test plays the plotter on the pty's master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "link/network_line.h"
#include "testing/pty_pair.h"
#include "testing/scoped_temp_dir.h"
#include "testing/ser2net_server.h"

namespace penspool {
namespace {

using namespace std::chrono_literals;
constexpr auto DEADLINE = 10s;

Nanos nanos(std::chrono::nanoseconds span) {
    return span.count();
}

Nanos in(std::chrono::nanoseconds span) {
    return monotonic_now() + nanos(span);
}

std::string protocol_name(NetworkProtocol protocol) {
    return protocol == NetworkProtocol::RFC2217 ? "rfc2217" : "tcp";
}

/// Every byte value, several times over, and what telnet treats specially:
/// IAC doubled, CR NUL and CR LF, and an IAC that ends the run.
std::string every_byte_value() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    }
    bytes += std::string("\xff\xff\r\0\r\n\r", 7);
    bytes += '\xff';
    return bytes;
}

std::string random_bytes(std::size_t n) {
    std::mt19937 generator(42);
    std::string bytes(n, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// The line each test drives, made afresh.
NetworkLine* theLine = nullptr;

class NetworkLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        theLine = make_network_line();
        ASSERT_NE(theLine, nullptr);
        pty = open_pty_pair();
        ASSERT_GE(pty.master, 0);
        master = pty.master;
        slave = pty.slave;
        device = pty.device;
    }
    void TearDown() override {
        // Long enough for gensio to give up a request the server never
        // answers (5 s), so that it frees its record of it; a line that
        // closes normally takes milliseconds.
        network_close(*theLine, in(6s));
        free_network_line(theLine);
        theLine = nullptr;
        stop_ser2net(server);
        close_pty_pair(pty);
    }

    void start_server(Ser2netAccepter accepter, Ser2netOptions options = {}) {
        options.accepter = accepter;
        options.device = device;
        start_ser2net(server, options);
        ASSERT_TRUE(server.failure.empty()) << server.failure;
    }

    NetworkAddress loopback(NetworkProtocol protocol, std::uint16_t port) {
        NetworkAddress address;
        address.protocol = protocol;
        address.host = "127.0.0.1";
        address.port = port;
        return address;
    }

    /// Starts ser2net with the accepter for `protocol` and opens the line.
    void connect(NetworkProtocol protocol, Ser2netOptions options = {}) {
        start_server(
            protocol == NetworkProtocol::RFC2217 ? Ser2netAccepter::RFC2217 : Ser2netAccepter::TCP,
            options);
        if (HasFatalFailure())
            return;
        NetworkOpen open = network_open(*theLine, loopback(protocol, server.port), in(DEADLINE));
        ASSERT_EQ(open.result, NetworkOpenResult::OPENED) << open.reason.c_str();
        EXPECT_EQ(open.serialControl, protocol == NetworkProtocol::RFC2217);
    }

    /// Reads what the plotter has been sent so far.
    void plotter_takes(std::string& into) {
        char chunk[4096];
        for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;)
            into.append(chunk, static_cast<std::size_t>(n));
    }

    /// Sends `bytes` over the line while the plotter reads: what the plotter
    /// had received when all of it was there or the deadline came.
    std::string send_to_plotter(const std::string& bytes) {
        std::string received;
        std::size_t sent = 0;
        const auto deadline = in(DEADLINE);
        while (received.size() < bytes.size() && monotonic_now() < deadline) {
            if (sent < bytes.size()) {
                std::int32_t n = network_write(
                    *theLine, reinterpret_cast<const std::uint8_t*>(bytes.data()) + sent,
                    static_cast<std::int32_t>(bytes.size() - sent));
                if (n < 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            network_wait(*theLine, {.room = sent < bytes.size(), .otherFd = master}, in(100ms));
            plotter_takes(received);
        }
        return received;
    }

    /// The plotter sends `bytes` while the line reads, `perRead` at a time:
    /// what the line had received when all of it was there or the deadline
    /// came.
    std::string send_from_plotter(const std::string& bytes, std::int32_t perRead = 4096) {
        std::string received;
        std::size_t sent = 0;
        const auto deadline = in(DEADLINE);
        while (received.size() < bytes.size() && monotonic_now() < deadline) {
            if (sent < bytes.size()) {
                ssize_t n = write(master, bytes.data() + sent, bytes.size() - sent);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
            }
            network_wait(*theLine, {}, in(20ms));
            std::uint8_t chunk[4096];
            std::int32_t n = network_read(*theLine, chunk, perRead);
            if (n < 0)
                break;
            received.append(reinterpret_cast<char*>(chunk), static_cast<std::size_t>(n));
        }
        return received;
    }

    /// Waits until `condition` holds, servicing the line meanwhile.
    template <typename Condition>
    bool line_waits_for(Condition condition) {
        const auto deadline = in(DEADLINE);
        while (!condition()) {
            if (monotonic_now() >= deadline)
                return false;
            network_wait(*theLine, {}, in(50ms));
        }
        return true;
    }

    PtyPair pty;
    int master = -1;
    int slave = -1;
    std::string device;
    Ser2netServer server;
};

class EitherProtocol : public NetworkLineTest,
                       public ::testing::WithParamInterface<NetworkProtocol> {};

INSTANTIATE_TEST_SUITE_P(NetworkLine, EitherProtocol,
                         ::testing::Values(NetworkProtocol::RFC2217, NetworkProtocol::TCP),
                         [](const auto& info) { return protocol_name(info.param); });

TEST_P(EitherProtocol, EveryByteValueCrossesBothWaysUnchanged) {
    ASSERT_NO_FATAL_FAILURE(connect(GetParam()));
    const std::string bytes = every_byte_value();
    EXPECT_EQ(send_to_plotter(bytes), bytes);
    EXPECT_EQ(send_from_plotter(bytes), bytes);
}

TEST_P(EitherProtocol, ALongRunFromThePlotterSurvivesAFullReceiveBuffer) {
    ASSERT_NO_FATAL_FAILURE(connect(GetParam()));
    // Read in small bites, so the line's buffer fills and gensio has to stop
    // reading and start again.
    const std::string bytes = random_bytes(6 * NETWORK_RECEIVE_BYTES);
    EXPECT_EQ(send_from_plotter(bytes, 512), bytes);
}

TEST_P(EitherProtocol, AServerKilledMidStreamIsSeenAsGone) {
    ASSERT_NO_FATAL_FAILURE(connect(GetParam()));
    EXPECT_EQ(send_to_plotter("before"), "before");
    kill_ser2net(server);
    // Sending goes on until the line tells the server has gone.
    const std::string more = random_bytes(1024);
    bool gone = false;
    const auto deadline = in(DEADLINE);
    while (!gone && monotonic_now() < deadline) {
        std::int32_t n = network_write(*theLine, reinterpret_cast<const std::uint8_t*>(more.data()),
                                       static_cast<std::int32_t>(more.size()));
        NetworkWake wake = network_wait(*theLine, {.room = true}, in(100ms));
        gone = n < 0 || wake.gone;
    }
    ASSERT_TRUE(gone);
    std::uint8_t byte = 0;
    EXPECT_EQ(network_read(*theLine, &byte, 1), -1);
    EXPECT_EQ(network_write(*theLine, &byte, 1), -1);
    EXPECT_TRUE(network_wait(*theLine, {}, in(DEADLINE)).gone);
    EXPECT_FALSE(network_close(*theLine, in(1s)));
    EXPECT_FALSE(network_line_open(*theLine));
}

TEST_P(EitherProtocol, ClosingLetsTheQueuedBytesGoFirst) {
    ASSERT_NO_FATAL_FAILURE(connect(GetParam()));
    const std::string bytes = random_bytes(32 * 1024);
    // The plotter reads on its own meanwhile, as a real one would, until it
    // has everything.
    std::string received;
    const auto deadline = in(DEADLINE);
    std::thread plotter([&] {
        while (received.size() < bytes.size() && monotonic_now() < deadline + nanos(DEADLINE)) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0)
                plotter_takes(received);
        }
    });
    std::size_t sent = 0;
    while (sent < bytes.size() && monotonic_now() < deadline) {
        std::int32_t n =
            network_write(*theLine, reinterpret_cast<const std::uint8_t*>(bytes.data()) + sent,
                          static_cast<std::int32_t>(bytes.size() - sent));
        if (n < 0)
            break;
        sent += static_cast<std::size_t>(n);
        if (sent < bytes.size())
            network_wait(*theLine, {.room = true}, deadline);
    }
    EXPECT_EQ(sent, bytes.size());
    // Closing lets what is still on its way reach the plotter first.
    EXPECT_TRUE(network_close(*theLine, deadline));
    plotter.join();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

// A pty keeps the speed, the stop bits and the odd-or-even choice it is
// given, but Linux always runs it with 8 data bits and without parity: those
// two are known only from the server's answers.
TEST_F(NetworkLineTest, LineSettingsArriveAtThePtysTermios) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::RFC2217));
    struct Case {
        LineSettings settings;
        speed_t speed;
        bool twoStopBits;
    };
    const std::vector<Case> cases = {
        {{300, 0, 8, 1}, B300, false},    {{1200, 2, 7, 2}, B1200, true},
        {{9600, 1, 8, 1}, B9600, false},  {{19200, 2, 7, 1}, B19200, false},
        {{38400, 1, 8, 2}, B38400, true}, {{57600, 0, 7, 2}, B57600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.bitsPerSecond);
        ASSERT_TRUE(network_set_line(*theLine, c.settings, in(DEADLINE)));
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        if (c.settings.parity != 0) {
            EXPECT_EQ((t.c_cflag & PARODD) != 0, c.settings.parity == 1);
        }
    }
}

TEST_F(NetworkLineTest, ARawLineHasNoSerialControl) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::TCP));
    EXPECT_FALSE(network_set_line(*theLine, LineSettings{}, in(DEADLINE)));
    EXPECT_FALSE(network_set_dtr(*theLine, true));
    EXPECT_FALSE(network_set_rts(*theLine, true));
    EXPECT_EQ(send_to_plotter("still sends"), "still sends");
    EXPECT_FALSE(network_modem_lines(*theLine).known);
}

// A bare pty has no modem lines: ser2net reports every input line off and
// never answers a request for DTR or RTS. Such a request, asked before the
// settings, must not take their answers.
TEST_F(NetworkLineTest, UnansweredDtrAndRtsDoNotSpoilTheSettings) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::RFC2217));
    EXPECT_TRUE(network_set_dtr(*theLine, true));
    EXPECT_TRUE(network_set_rts(*theLine, true));
    EXPECT_TRUE(network_set_line(*theLine, {1200, 2, 7, 2}, in(DEADLINE)));
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    ASSERT_TRUE(line_waits_for([] { return network_modem_lines(*theLine).known; }));
    NetworkModemLines lines = network_modem_lines(*theLine);
    EXPECT_FALSE(lines.cts || lines.dsr || lines.cd);
    EXPECT_TRUE(network_close(*theLine, in(DEADLINE)));
}

// The close asks the server whether it has taken every byte and ends on its
// answer, though the DTR and RTS requests before it are never answered:
// within a deadline shorter than gensio's time-out for them (5 s).
TEST_F(NetworkLineTest, UnansweredRequestsDoNotHoldTheClose) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::RFC2217));
    ASSERT_TRUE(network_set_line(*theLine, {19200, 0, 8, 1}, in(DEADLINE)));
    EXPECT_TRUE(network_set_dtr(*theLine, true));
    EXPECT_TRUE(network_set_rts(*theLine, false));
    EXPECT_TRUE(network_set_dtr(*theLine, false));
    const std::string bytes = random_bytes(2000);
    EXPECT_EQ(send_to_plotter(bytes), bytes);
    EXPECT_TRUE(network_close(*theLine, in(3s)));
}

#ifdef MODEM_PRELOAD_LIBRARY
/// The modem-line state file that ser2net sees the pty's lines through.
class ModemLinesTest : public NetworkLineTest {
  protected:
    void SetUp() override {
        NetworkLineTest::SetUp();
        ASSERT_FALSE(directory.path.empty());
        std::ofstream(stateFile) << "CTS=1\nDSR=0\nCD=1\nDTR=0\nRTS=0\n";
    }

    /// The plotter sets one of its lines, changing its digit in place.
    void plotter_sets(const std::string& name, bool on) {
        std::string text = state();
        std::size_t at = text.find(name + "=");
        ASSERT_NE(at, std::string::npos);
        std::fstream file(stateFile, std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(at + name.size() + 1));
        file.put(on ? '1' : '0');
    }
    std::string state() {
        std::ifstream file(stateFile);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    bool state_shows(const std::string& line) {
        return line_waits_for([&] { return state().find(line) != std::string::npos; });
    }
    Ser2netOptions with_modem_lines() {
        Ser2netOptions options;
        options.modemLines = stateFile;
        options.preloadLibrary = MODEM_PRELOAD_LIBRARY;
        return options;
    }
    static bool lines_are(bool cts, bool dsr, bool cd) {
        NetworkModemLines lines = network_modem_lines(*theLine);
        return lines.known && lines.cts == cts && lines.dsr == dsr && lines.cd == cd;
    }

    ScopedTempDir directory{"modem"};
    std::string stateFile = directory.file("lines");
};

TEST_F(ModemLinesTest, TheServerReportsTheInputLinesAsTheyChange) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::RFC2217, with_modem_lines()));
    EXPECT_TRUE(line_waits_for([] { return lines_are(true, false, true); }));
    plotter_sets("DSR", true);
    plotter_sets("CTS", false);
    EXPECT_TRUE(line_waits_for([] { return lines_are(false, true, true); }));
    plotter_sets("CD", false);
    EXPECT_TRUE(line_waits_for([] { return lines_are(false, true, false); }));
}

TEST_F(ModemLinesTest, DtrAndRtsReachThePort) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::RFC2217, with_modem_lines()));
    // Asked before the settings, as the kit does when it opens with modem
    // control: they go out after them.
    EXPECT_TRUE(network_set_dtr(*theLine, true));
    EXPECT_TRUE(network_set_rts(*theLine, false));
    EXPECT_TRUE(network_set_line(*theLine, {9600, 0, 8, 1}, in(DEADLINE)));
    EXPECT_TRUE(state_shows("DTR=1")) << state();
    EXPECT_TRUE(state_shows("RTS=0")) << state();
    EXPECT_TRUE(network_set_dtr(*theLine, false));
    EXPECT_TRUE(network_set_rts(*theLine, true));
    EXPECT_TRUE(state_shows("DTR=0")) << state();
    EXPECT_TRUE(state_shows("RTS=1")) << state();
}
#endif

TEST_F(NetworkLineTest, AClosedPortIsRefusedAndAnUnknownHostIsNamed) {
    std::uint16_t port = closed_loopback_port();
    ASSERT_NE(port, 0);
    for (NetworkProtocol protocol : {NetworkProtocol::RFC2217, NetworkProtocol::TCP}) {
        SCOPED_TRACE(protocol_name(protocol));
        NetworkOpen open = network_open(*theLine, loopback(protocol, port), in(DEADLINE));
        EXPECT_EQ(open.result, NetworkOpenResult::REFUSED);
        EXPECT_EQ(open.reason.view(), "connection refused by 127.0.0.1:" + std::to_string(port));
        EXPECT_FALSE(network_line_open(*theLine));
    }
    NetworkAddressParse unknown = parse_network_address("rfc2217://no-such-host.invalid:4001");
    ASSERT_TRUE(unknown.ok);
    NetworkOpen open = network_open(*theLine, unknown.address, in(DEADLINE));
    EXPECT_EQ(open.result, NetworkOpenResult::UNKNOWN_HOST);
    EXPECT_EQ(open.reason.view(), "unknown host in no-such-host.invalid:4001");
    EXPECT_FALSE(network_line_open(*theLine));
}

TEST_F(NetworkLineTest, AnIpv6AddressInBracketsReachesTheServer) {
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loop{};
    loop.sin6_family = AF_INET6;
    loop.sin6_addr = in6addr_loopback;
    bool hasIpv6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&loop), sizeof loop) == 0;
    if (probe >= 0)
        close(probe);
    if (!hasIpv6)
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    Ser2netOptions options;
    options.listenAddress = "::1";
    ASSERT_NO_FATAL_FAILURE(start_server(Ser2netAccepter::RFC2217, options));
    NetworkAddressParse parse =
        parse_network_address("rfc2217://[::1]:" + std::to_string(server.port));
    ASSERT_TRUE(parse.ok) << parse.reason.c_str();
    NetworkOpen open = network_open(*theLine, parse.address, in(DEADLINE));
    ASSERT_EQ(open.result, NetworkOpenResult::OPENED) << open.reason.c_str();
    EXPECT_EQ(open.reason.view(), "connected to [::1]:" + std::to_string(server.port));
    EXPECT_EQ(send_to_plotter("over IPv6"), "over IPv6");
}

TEST_P(EitherProtocol, ASilentServerLeavesEveryWaitBounded) {
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    NetworkOpen open = network_open(*theLine, loopback(GetParam(), silent.port), in(DEADLINE));
    ASSERT_EQ(open.result, NetworkOpenResult::OPENED) << open.reason.c_str();
    EXPECT_FALSE(open.serialControl);
    EXPECT_FALSE(network_set_line(*theLine, LineSettings{}, in(DEADLINE)));

    auto until = in(300ms);
    NetworkWake wake = network_wait(*theLine, {}, until);
    EXPECT_FALSE(wake.input || wake.room || wake.other || wake.gone);
    EXPECT_GE(monotonic_now(), until);
    std::uint8_t byte = 0;
    EXPECT_EQ(network_read(*theLine, &byte, 1), 0);

    // A key ends the wait at once.
    int key[2];
    ASSERT_EQ(pipe(key), 0);
    std::thread typist([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(write(key[1], "q", 1), 1);
    });
    wake = network_wait(*theLine, {.otherFd = key[0]}, in(DEADLINE));
    typist.join();
    EXPECT_TRUE(wake.other);
    EXPECT_FALSE(wake.input || wake.gone);
    close(key[0]);
    close(key[1]);
}

// A server that asks for the same telnet options without end gets one
// answer for each: a request for the state an option is already in is not
// answered again, or the line would answer a flood with a flood.
TEST_F(NetworkLineTest, RepeatedNegotiationIsAnsweredOnce) {
    constexpr unsigned char IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254;
    constexpr unsigned char OPTION = 99, COM_PORT = 44;
    constexpr int REPEATS = 5000;
    SilentServer listener;
    ASSERT_NE(listener.port, 0);
    std::string replies;
    std::thread server([&] {
        int fd = accept(listener.fd, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string flood = {char(IAC), char(DO), char(COM_PORT)};
        for (int i = 0; i < REPEATS; ++i)
            flood +=
                std::string{char(IAC), char(WILL), char(OPTION), char(IAC), char(DO), char(OPTION)};
        flood += "END";
        const auto deadline = in(DEADLINE);
        std::size_t sent = 0;
        while (replies.find("ACK") == std::string::npos && monotonic_now() < deadline) {
            if (sent < flood.size()) {
                ssize_t n = send(fd, flood.data() + sent, flood.size() - sent, MSG_DONTWAIT);
                sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            pollfd ready{fd, POLLIN, 0};
            char chunk[4096];
            if (poll(&ready, 1, 20) > 0) {
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                replies.append(chunk, static_cast<std::size_t>(n));
            }
        }
        close(fd);
    });
    NetworkOpen open =
        network_open(*theLine, loopback(NetworkProtocol::RFC2217, listener.port), in(DEADLINE));
    ASSERT_EQ(open.result, NetworkOpenResult::OPENED) << open.reason.c_str();
    // The bytes after the flood come once the line has read all of it; the
    // answer sent then comes after every answer to the flood.
    std::string data;
    const auto deadline = in(DEADLINE);
    while (data.find("END") == std::string::npos && monotonic_now() < deadline) {
        network_wait(*theLine, {}, in(100ms));
        std::uint8_t chunk[256];
        std::int32_t n = network_read(*theLine, chunk, sizeof chunk);
        if (n < 0)
            break;
        data.append(reinterpret_cast<char*>(chunk), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(data, "END");
    EXPECT_EQ(network_write(*theLine, reinterpret_cast<const std::uint8_t*>("ACK"), 3), 3);
    server.join();
    ASSERT_NE(replies.find("ACK"), std::string::npos);
    int dont = 0, wont = 0;
    for (std::size_t at = 0; at + 2 < replies.size(); ++at) {
        if (static_cast<unsigned char>(replies[at]) == IAC &&
            static_cast<unsigned char>(replies[at + 2]) == OPTION) {
            dont += static_cast<unsigned char>(replies[at + 1]) == DONT;
            wont += static_cast<unsigned char>(replies[at + 1]) == WONT;
        }
    }
    EXPECT_EQ(dont, 1);
    EXPECT_EQ(wont, 1);
    // The server has gone: closing asks it nothing more.
    EXPECT_TRUE(line_waits_for([] { return network_wait(*theLine, {}, in(50ms)).gone; }));
    EXPECT_FALSE(network_close(*theLine, in(1s)));
}

TEST_F(NetworkLineTest, AnOpenThatOutlastsItsDeadlineHasNoAnswer) {
    // gensio waits up to 4 s for a telnet server to take RFC 2217.
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    auto until = in(500ms);
    NetworkOpen open =
        network_open(*theLine, loopback(NetworkProtocol::RFC2217, silent.port), until);
    EXPECT_EQ(open.result, NetworkOpenResult::NO_ANSWER);
    EXPECT_EQ(open.reason.view(), "no answer from 127.0.0.1:" + std::to_string(silent.port));
    EXPECT_LT(monotonic_now(), until + 2 * SECOND);
    EXPECT_FALSE(network_line_open(*theLine));
}

TEST_F(NetworkLineTest, ACloseThatCannotDrainDropsTheRestAndFreesThePort) {
    ASSERT_NO_FATAL_FAILURE(connect(NetworkProtocol::RFC2217));
    // The plotter reads nothing: fill every buffer on the way.
    const std::string block = random_bytes(4096);
    const auto deadline = in(DEADLINE);
    while (monotonic_now() < deadline) {
        std::int32_t n =
            network_write(*theLine, reinterpret_cast<const std::uint8_t*>(block.data()),
                          static_cast<std::int32_t>(block.size()));
        ASSERT_GE(n, 0);
        if (n == 0 && !network_wait(*theLine, {.room = true}, in(300ms)).room)
            break;
    }
    EXPECT_GT(network_unacknowledged(*theLine), 0);
    auto until = in(500ms);
    EXPECT_FALSE(network_close(*theLine, until));
    EXPECT_LT(monotonic_now(), until + 2 * SECOND);
    EXPECT_FALSE(network_line_open(*theLine));
    // The connection is really gone: once ser2net has let go of it, it takes
    // a new one, whose bytes come after whatever of the old ones it still had.
    // The plotter reads all along, also while an open waits, so that ser2net
    // can hand over what it still holds and let go.
    const std::string marker = "after the dropped close";
    std::mutex receivedLock;
    std::string received;
    std::atomic<bool> found{false};
    const auto later = in(3 * DEADLINE);
    std::thread plotter([&] {
        while (!found.load() && monotonic_now() < later) {
            pollfd pfd{.fd = master, .events = POLLIN, .revents = 0};
            poll(&pfd, 1, 20);
            std::lock_guard<std::mutex> hold(receivedLock);
            plotter_takes(received);
            if (received.find(marker) != std::string::npos)
                found.store(true);
        }
    });
    // ser2net may turn a connection away while it still lets go of the old
    // one, and under load it now and then takes one and never passes on what
    // comes on it: then the marker goes again on a new connection.
    auto sentAt = monotonic_now();
    while (!found.load() && monotonic_now() < later) {
        if (!network_line_open(*theLine)) {
            NetworkOpen again =
                network_open(*theLine, loopback(NetworkProtocol::RFC2217, server.port), later);
            sentAt = monotonic_now();
            if (again.result != NetworkOpenResult::OPENED ||
                network_write(*theLine, reinterpret_cast<const std::uint8_t*>(marker.data()),
                              static_cast<std::int32_t>(marker.size())) !=
                    static_cast<std::int32_t>(marker.size())) {
                network_close(*theLine, in(100ms));
                continue;
            }
        }
        if (network_wait(*theLine, {}, in(100ms)).gone || monotonic_now() > sentAt + 2 * SECOND)
            network_close(*theLine, monotonic_now());
    }
    plotter.join();
    EXPECT_NE(received.find(marker), std::string::npos) << ser2net_log(server);
}

}  // namespace
}  // namespace penspool
