// A plotter behind a serial server: the real penspool sends to a real
// ser2net on 127.0.0.1 (telnet with RFC 2217, or raw TCP), which bridges to
// the virtual plotter's line. Each case starts its own ser2net on a free
// port and ends it. Every byte value and a long drawing arrive unchanged;
// the line settings travel over RFC 2217 and stay the server's over raw TCP;
// XON/XOFF and the buffer query fill a small buffer without loss; the
// directive's queries are answered; Q, Ctrl-Break and signals stop the pen;
// a server that goes away is a lost line, one that says nothing leaves every
// wait breakable, and an address nobody answers is a port that does not
// exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/case_run.h"
#include "harness/plotter_run.h"
#include "harness/steps.h"
#include "testing/ser2net_server.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds RUN_DEADLINE{120000};
const std::vector<std::string> PROTOCOLS = {"rfc2217", "tcp"};
/// Room the virtual plotter has after its XOFF: what comes after it must
/// fit there. Over a network the XOFF comes back a round trip late.
constexpr std::int64_t PLOTTER_ROOM = 80;

const std::string FAST_LINE = "COMMUNICATION = (BAUD=57600, HANDSHAKE=1)\n";
const std::string XON_XOFF = "COMMUNICATION = (BAUD=9600, HANDSHAKE=1)\n";
const std::string SLOW_LINE = "COMMUNICATION = (BAUD=2400, HANDSHAKE=1)\n";
const std::string DEFAULT_PORT = "Port=COM2:, Baud=9600, Parity=NONE, Databits=8, Stopbits=1";
const std::string PLACED_BODY = "SP1;PA0,0;PD3000,0,3000,2000,0,2000,0,0;PU;SP0;";
const std::string PLACED_PLOT = "IN;" + origin_directive("1,0,0,3000,2000") + PLACED_BODY;

std::string title(const std::string& protocol) {
    return protocol == "rfc2217" ? "Rfc2217" : "Tcp";
}

// The line settings the pty runs with while penspool sends. A pty runs
// with 8 data bits and no parity whatever is asked, but keeps odd or even.
Step line_settings_are(speed_t speed, bool odd, bool twoStopBits) {
    return [speed, odd, twoStopBits](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(100));
        int fd = open(run.plotter.line().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios t{};
        EXPECT_EQ(tcgetattr(fd, &t), 0);
        close(fd);
        EXPECT_EQ(cfgetospeed(&t), speed);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, twoStopBits);
    };
}

/// Only telnet negotiations (IAC, then WILL, WONT, DO or DONT, then the
/// option), none of the plot.
::testing::AssertionResult only_telnet_negotiation(const std::string& received) {
    for (std::size_t at = 0; at < received.size(); at += 3) {
        auto verb = static_cast<unsigned char>(received[std::min(at + 1, received.size() - 1)]);
        if (at + 3 > received.size() || received[at] != '\xff' || verb < 251 || verb > 254)
            return ::testing::AssertionFailure() << "not only telnet negotiation: " << received;
    }
    return ::testing::AssertionSuccess();
}

StreamCheck telnet_negotiation_only() {
    return only_telnet_negotiation;
}

std::vector<E2eCase> network_cases() {
    std::vector<E2eCase> cases;
    const std::string plot = plain_plot(4000);
    const std::string small = "IN;SP1;PU0,0;PD100,100;PU;SP0;";
    const Step bothKept = [](CaseRun& run) {
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/drawing.plt"));
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/next.plt"));
    };

    for (const std::string& protocol : PROTOCOLS) {
        const std::string name = title(protocol);
        // ser2net answers RFC 2217 requests for DTR and RTS only on a port
        // with modem lines: the plotter's line gets them from the stand-in.
        const bool lines = protocol == "rfc2217";

        const std::string everyValue = every_byte_value(16);
        cases.push_back({.name = name + "EveryByteValueArrivesUnchanged",
                         .files = {{"data.plt", everyValue}},
                         .config = FAST_LINE,
                         .words = {"data.plt"},
                         .received = exactly(everyValue),
                         .modemLines = lines,
                         .network = protocol,
                         .mostAfterXoff = PLOTTER_ROOM});
        const std::string drawing = long_hpgl(64 * 1024);
        cases.push_back({.name = name + "LongDrawingArrivesUnchanged",
                         .files = {{"drawing.plt", drawing}},
                         .config = FAST_LINE,
                         .words = {"drawing.plt"},
                         .received = exactly(drawing),
                         .modemLines = lines,
                         .network = protocol,
                         .mostAfterXoff = PLOTTER_ROOM});

        // The plotter plots slower than the line brings the bytes, so its
        // 512 bytes fill again and again.
        cases.push_back({.name = name + "XonXoffFillsASmallBufferWithoutLoss",
                         .files = {{"drawing.plt", plot}},
                         .config = XON_XOFF,
                         .words = {"drawing.plt"},
                         .plotterOptions = {"--buffer", "512", "--plot-rate", "500"},
                         .received = exactly(plot),
                         .after = [](CaseRun& run) { EXPECT_GT(run.plotter.stats().xoffCount, 0); },
                         .modemLines = lines,
                         .network = protocol,
                         .mostAfterXoff = PLOTTER_ROOM});

        // The buffer query asks the plotter for room through the server: an
        // XOFF that never reaches the line loses nothing. The line brings
        // bytes four times as fast as the plotter draws them, so its buffer
        // fills and it wants to hold the line off.
        cases.push_back({.name = name + "BufferQueryLosesNothingWhereXoffIsDropped",
                         .files = {{"drawing.plt", plot}},
                         .config = "COMMUNICATION = (BAUD=19200, HANDSHAKE=3)\n",
                         .words = {"drawing.plt"},
                         .plotterOptions = {"--baud", "19200", "--buffer", "1024", "--plot-rate",
                                            "500", "--drop-xoff"},
                         .received = plot_among_queries(plot),
                         .after =
                             [](CaseRun& run) {
                                 EXPECT_GT(run.plotter.stats().xoffCount, 0)
                                     << "the plotter never wanted to hold the line off";
                             },
                         .modemLines = lines,
                         .network = protocol,
                         .mostAfterXoff = PLOTTER_ROOM});

        cases.push_back({.name = name + "DirectiveQueriesAreAnswered",
                         .files = {{"placed.plt", PLACED_PLOT}},
                         .config = "MODEL = 7475A\n" + XON_XOFF,
                         .words = {"placed.plt"},
                         .received = exactly("IN;OH;OP;SC0,10000,0,7200;" + PLACED_BODY),
                         .modemLines = lines,
                         .network = protocol});

        // Over RFC 2217 the server's port takes the configuration's speed
        // and framing; over raw TCP it keeps its own (ser2net's 9600n81).
        const bool rfc2217 = protocol == "rfc2217";
        cases.push_back(
            {.name = name +
                     (rfc2217 ? "LineSettingsReachTheServersPort" : "LineSettingsStayTheServers"),
             .files = {{"drawing.plt", plot}},
             .config = "COMMUNICATION = (BAUD=19200, PARITY=ODD, STOPBITS=2, HANDSHAKE=1)\n",
             .words = {"drawing.plt"},
             .during = line_settings_are(rfc2217 ? B19200 : B9600, rfc2217, rfc2217),
             .received = exactly(plot),
             // The status screen shows the configuration either way.
             .rows = {{20, 12, "Port=COM2:, Baud=19200, Parity=ODD, Databits=8, Stopbits=2"}},
             .modemLines = lines,
             .network = protocol,
             .mostAfterXoff = PLOTTER_ROOM});

        for (const auto& [how, stop] : std::vector<std::pair<std::string, Step>>{
                 {"Q", typed("Q")}, {"CtrlBreak", signalled(SIGINT)}}) {
            cases.push_back({.name = name + "XoffHeldThen" + how + "StopsAtOnce",
                             .files = {{"drawing.plt", plot}},
                             .config = SLOW_LINE,
                             .words = {"drawing.plt"},
                             .plotterOptions = {"--hold-xoff-after", "500"},
                             .during = stopped_at_once(500, {}, stop),
                             .received = part_of(plot, 500, 500 + PLOTTER_ROOM),
                             .modemLines = lines,
                             .network = protocol,
                             .mostAfterXoff = PLOTTER_ROOM});
        }

        // ser2net dies mid-file: the line is lost, the run ends at once, and
        // nothing more is sent or deleted.
        cases.push_back({.name = name + "ServerKilledMidFileIsALostLine",
                         .files = {{"drawing.plt", plot}, {"next.plt", small}},
                         .config = SLOW_LINE,
                         .words = {"/DELETE", "drawing.plt", "next.plt"},
                         .during =
                             [](CaseRun& run) {
                                 ASSERT_TRUE(run.plotter.wait_received(1000));
                                 kill_ser2net(*run.server);
                             },
                         .received = part_of(plot, 1000, plot.size() - 1),
                         .status = 5,
                         .err = "COM2: the line to the plotter was lost\n",
                         .after = bothKept,
                         .modemLines = lines,
                         .network = protocol});

        // A signal ends the run at once: the connection is dropped.
        cases.push_back({.name = name + "SigtermMidFile",
                         .files = {{"drawing.plt", plot}, {"next.plt", small}},
                         .config = SLOW_LINE,
                         .words = {"/DELETE", "drawing.plt", "next.plt"},
                         .during = signal_after(1000, SIGTERM),
                         .received = part_of(plot, 1000, plot.size() - 1),
                         .status = 128 + SIGTERM,
                         .after = bothKept,
                         .modemLines = lines,
                         .network = protocol});
    }

    // A raw server that takes the connection and never answers: the
    // directive's query waits as for a silent plotter, without using the
    // processor, until the user gives up; the next file is offered.
    cases.push_back({.name = "TcpSilentServerWaitsUntilQ",
                     .files = {{"placed.plt", PLACED_PLOT}},
                     .config = "MODEL = 7475A\n" + XON_XOFF,
                     .words = {"placed.plt"},
                     .during =
                         [](CaseRun& run) {
                             ASSERT_TRUE(run.terminal.wait_for([&run] {
                                 return row_showed(run, 20, 12, DEFAULT_PORT);
                             })) << run.terminal.dump();
                             expect_idle_wait(run);
                             run.terminal.send_keys("q");
                         },
                     .received = exactly(""),
                     .sends = false,
                     .network = "tcp",
                     .silentServer = true});

    // The wrong protocol for the server would alter the plot: the run ends
    // before a byte of it is sent, as a line that cannot be set up. A raw
    // port passes gensio's offer of telnet options on to the plotter.
    const std::string notSetUp = "\n\nUnable to initialize communications";
    const std::string noRfc2217 =
        "COM2: rfc2217://127.0.0.1:{port}: the server did not take RFC 2217 (telnet's COM-PORT "
        "option), so the line cannot be set up; a raw TCP port is tcp://127.0.0.1:{port}\n";
    cases.push_back({.name = "Rfc2217ToARawPortIsRefused",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .received = telnet_negotiation_only(),
                     .status = 2,
                     .out = notSetUp,
                     .err = noRfc2217,
                     .network = "tcp",
                     .scheme = "rfc2217"});
    cases.push_back({.name = "Rfc2217ToASilentServerIsRefused",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .received = exactly(""),
                     .status = 2,
                     .out = notSetUp,
                     .err = noRfc2217,
                     .sends = false,
                     .network = "rfc2217",
                     .silentServer = true});
    cases.push_back({.name = "TcpToATelnetPortIsRefused",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .received = exactly(""),
                     .status = 2,
                     .out = notSetUp,
                     .err = "COM2: tcp://127.0.0.1:{port}: the server speaks telnet, which would "
                            "alter the plot; use rfc2217://127.0.0.1:{port}\n",
                     // ser2net may not open its port for so short a visit.
                     .sends = false,
                     .network = "rfc2217",
                     .scheme = "tcp"});

    // DTR and RTS as the modem-control setting asks, while the file is sent:
    // both raised with the hardware handshake, RTS low without modem control
    // (DTR is raised once the port is set up, whatever the setting).
    for (const bool modemControl : {true, false}) {
        cases.push_back(
            {.name = modemControl ? "Rfc2217RaisesDtrAndRts" : "Rfc2217NoModemKeepsRtsLow",
             .files = {{"drawing.plt", plot}},
             .words = {modemControl ? "/MODEM" : "/NOMODEM", "drawing.plt"},
             .during =
                 [modemControl](CaseRun& run) {
                     ASSERT_TRUE(run.plotter.wait_received(500));
                     std::string lines = read_file(run.plotter.modem_lines());
                     EXPECT_NE(lines.find("DTR=1"), std::string::npos) << lines;
                     EXPECT_NE(lines.find(modemControl ? "RTS=1" : "RTS=0"), std::string::npos)
                         << lines;
                 },
             .received = exactly(plot),
             .modemLines = true,
             .network = "rfc2217"});
    }

    // The lamps show the server's modem lines; a raw line reports none, so
    // its lamps read on, as a port without modem lines.
    cases.push_back({.name = "Rfc2217LampsShowTheServersLines",
                     .files = {{"drawing.plt", plot}},
                     .config = XON_XOFF,
                     .words = {"drawing.plt"},
                     .plotterOptions = {"--cts-low"},
                     .received = exactly(plot),
                     .after =
                         [](CaseRun& run) {
                             EXPECT_TRUE(lamp_showed(run, 2, false));  // CTS
                             EXPECT_TRUE(lamp_showed(run, 1, true));   // DSR
                         },
                     .modemLines = true,
                     .network = "rfc2217",
                     .mostAfterXoff = PLOTTER_ROOM});
    cases.push_back({.name = "TcpLampsReadOn",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .received = exactly(small),
                     .after =
                         [](CaseRun& run) {
                             for (int lamp = 0; lamp < 4; ++lamp)
                                 EXPECT_TRUE(lamp_showed(run, lamp, true)) << lamp;
                         },
                     .network = "tcp"});

    // Nothing listens at the address: the port does not exist, and standard
    // error says where it was looked for.
    const std::uint16_t closed = closed_loopback_port();
    const std::string address = "127.0.0.1:" + std::to_string(closed);
    cases.push_back({.name = "RefusedConnectionIsAPortThatDoesNotExist",
                     .files = {{"drawing.plt", small}},
                     .words = {"drawing.plt"},
                     .received = exactly(""),
                     .status = 4,
                     .out = "COM2: does not exist on this system\n",
                     .err = "COM2: connection refused by " + address + "\n",
                     .sends = false,
                     .environment = {{"PENSPOOL_COM2", "rfc2217://" + address}}});
    return cases;
}

// ser2net over a port without modem lines never answers the requests for DTR
// and RTS; the run still ends once the server has taken the last byte, far
// within the time the close may wait for that (7 s).
TEST(NetworkJobTest, AnRfc2217JobEndsOnTheServersAnswer) {
    const std::string drawing = plain_plot(1400);
    run_case({.name = "Rfc2217JobEndsOnTheServersAnswer",
              .files = {{"drawing.plt", drawing}},
              .config = "COMMUNICATION = (BAUD=19200, HANDSHAKE=1)\n",
              .words = {"drawing.plt"},
              .received = exactly(drawing),
              .network = "rfc2217",
              .mostAfterXoff = PLOTTER_ROOM},
             {built_tools(), std::chrono::milliseconds(7000)});
}

class NetworkTest : public ::testing::TestWithParam<E2eCase> {};

TEST_P(NetworkTest, EndsAsDesigned) {
    run_case(GetParam(), {built_tools(), RUN_DEADLINE});
}

INSTANTIATE_TEST_SUITE_P(Network, NetworkTest, ::testing::ValuesIn(network_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace penspool::e2e
