// Reading device names as network addresses.
#include "link/network_line.h"

#include <gtest/gtest.h>

#include <string>

namespace penspool {
namespace {

struct GoodCase {
    std::string device;
    NetworkProtocol protocol;
    std::string host;
    bool ipv6;
    std::uint16_t port;
    std::string shown;  // as messages show the address
};

TEST(NetworkAddress, ReadsWellFormedNames) {
    const std::vector<GoodCase> cases = {
        {"rfc2217://plotter.lan:4001", NetworkProtocol::RFC2217, "plotter.lan", false, 4001,
         "plotter.lan:4001"},
        {"tcp://127.0.0.1:2000", NetworkProtocol::TCP, "127.0.0.1", false, 2000, "127.0.0.1:2000"},
        {"RFC2217://Plotter_2:1", NetworkProtocol::RFC2217, "Plotter_2", false, 1, "Plotter_2:1"},
        {"Tcp://host:65535", NetworkProtocol::TCP, "host", false, 65535, "host:65535"},
        {"tcp://[::1]:4001", NetworkProtocol::TCP, "::1", true, 4001, "[::1]:4001"},
        {"rfc2217://[2001:db8::42]:7000", NetworkProtocol::RFC2217, "2001:db8::42", true, 7000,
         "[2001:db8::42]:7000"},
        {"tcp://[fe80::1%eth0]:23", NetworkProtocol::TCP, "fe80::1%eth0", true, 23,
         "[fe80::1%eth0]:23"},
        {"tcp://[::ffff:192.0.2.1]:80", NetworkProtocol::TCP, "::ffff:192.0.2.1", true, 80,
         "[::ffff:192.0.2.1]:80"},
        {"tcp://host:007", NetworkProtocol::TCP, "host", false, 7, "host:7"},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_TRUE(is_network_device(c.device));
        NetworkAddressParse parse = parse_network_address(c.device);
        ASSERT_TRUE(parse.ok) << parse.reason.c_str();
        EXPECT_EQ(parse.address.protocol, c.protocol);
        EXPECT_EQ(parse.address.host.view(), c.host);
        EXPECT_EQ(parse.address.ipv6, c.ipv6);
        EXPECT_EQ(parse.address.port, c.port);
        EXPECT_EQ(network_address_text(parse.address).view(), c.shown);
    }
}

struct BadCase {
    std::string device;
    std::string reason;
};

TEST(NetworkAddress, RejectsMalformedNamesWithTheReason) {
    const std::vector<BadCase> cases = {
        {"telnet://host:23", "unknown protocol (use rfc2217:// or tcp://): \"telnet\""},
        {"tcp://", "no host after the protocol"},
        {"tcp://host", "no port: add :PORT after the host"},
        {"tcp://host:", "no port: add :PORT after the host"},
        {"tcp://:4001", "no host before the port"},
        {"tcp://host:0", "the port is a number from 1 to 65535, not \"0\""},
        {"tcp://host:65536", "the port is a number from 1 to 65535, not \"65536\""},
        {"tcp://host:+80", "the port is a number from 1 to 65535, not \"+80\""},
        {"tcp://host:4001/", "the port is a number from 1 to 65535, not \"4001/\""},
        {"tcp://host:123456", "the port is a number from 1 to 65535, not \"123456\""},
        {"tcp://::1:4001", "an IPv6 address goes in brackets, as in tcp://[::1]:4001"},
        {"tcp://[::1:4001", "no \"]\" after the IPv6 address"},
        {"tcp://[::1]", "no port: add :PORT after the host"},
        {"tcp://[::1]4001", "unexpected text after the host: \"4001\""},
        {"tcp://[host]:4001", "not an IPv6 address: \"host\""},
        {"tcp://[]:4001", "not an IPv6 address: \"\""},
        {"tcp://[fe80::1%]:4001", "not an IPv6 address: \"fe80::1%\""},
        // Characters that would reach the gensio stack as options or as a
        // second gensio are refused.
        {"tcp://host,1234:80",
         "a host name holds only letters, digits, \".\", \"-\" and \"_\": \"host,1234\""},
        {"tcp://a(b):80",
         "a host name holds only letters, digits, \".\", \"-\" and \"_\": \"a(b)\""},
        {"tcp://user@host:80",
         "a host name holds only letters, digits, \".\", \"-\" and \"_\": \"user@host\""},
        {"tcp://-host:80",
         "a host name holds only letters, digits, \".\", \"-\" and \"_\": \"-host\""},
        {"tcp://ho st:80",
         "a host name holds only letters, digits, \".\", \"-\" and \"_\": \"ho st\""},
        {"tcp://[::1%a,b]:80", "not an IPv6 address: \"::1%a,b\""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.device);
        NetworkAddressParse parse = parse_network_address(c.device);
        EXPECT_FALSE(parse.ok);
        EXPECT_EQ(parse.reason.view(), c.reason);
    }
}

// A name of the form NAME://... is a network line, well formed or not, so
// that a mistyped address is told as such; anything else is a device file.
TEST(NetworkAddress, TellsNetworkNamesFromDeviceFiles) {
    struct Case {
        const char* device;
        bool network;
    };
    const Case cases[] = {
        {"rfc2217://plotters:4001", true},
        {"TCP://[::1]:4001", true},
        {"telnet://host:23", true},
        {"x-y+z.1://host", true},
        {"2217://host:1", true},
        {"tcp://", true},
        {"/dev/ttyUSB0", false},
        {"/dev/pts/3", false},
        {"/dev/a://b", false},
        {"COM2", false},
        {"", false},
        {"://host:1", false},
        {"my port://x", false},
        {"./tcp:/x", false},
        {"tcp:/host:1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(is_network_device(c.device), c.network);
        if (!c.network) {
            EXPECT_EQ(parse_network_address(c.device).reason.view(),
                      "not a network address: use rfc2217://HOST:PORT or tcp://HOST:PORT");
        }
    }
}

TEST(NetworkAddress, AnOverlongHostNameIsRefused) {
    std::string host(254, 'a');
    NetworkAddressParse parse = parse_network_address("tcp://" + host + ":80");
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse_network_address("tcp://" + std::string(253, 'a') + ":80").ok, true);
}

}  // namespace
}  // namespace penspool
