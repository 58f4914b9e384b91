#include "link/telnet_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool {
namespace {

std::string guarded(const std::string& stream) {
    TelnetGuard guard;
    std::string passed;
    for (char c : stream) {
        std::uint8_t out[3];
        std::size_t n = telnet_guard_take(guard, static_cast<std::uint8_t>(c), out);
        passed.append(reinterpret_cast<const char*>(out), n);
    }
    return passed;
}

const std::string WILL_99 = "\xff\xfb\x63";
const std::string WONT_99 = "\xff\xfc\x63";
const std::string DO_99 = "\xff\xfd\x63";
const std::string DO_COM_PORT = "\xff\xfd\x2c";
/// A COM-PORT answer: the line speed 19200, as RFC 2217 servers send it.
const std::string SPEED_ANSWER = std::string("\xff\xfa\x2c\x65\x00\x00\x4b\x00\xff\xf0", 10);

TEST(TelnetGuardTest, RepeatedRequestsPassOnceAndEverythingElseUnchanged) {
    struct Case {
        const char* what;
        std::string stream;
        std::string passed;
    };
    const std::vector<Case> cases = {
        {"plain data and a doubled IAC", std::string("ab\xff\xff\0c", 6),
         std::string("ab\xff\xff\0c", 6)},
        {"each side of an option once", WILL_99 + DO_99 + WILL_99 + DO_99 + "x" + WILL_99,
         WILL_99 + DO_99 + "x"},
        {"options apart", WILL_99 + DO_COM_PORT + DO_COM_PORT + WILL_99, WILL_99 + DO_COM_PORT},
        {"a change of state passes", WILL_99 + WONT_99 + WONT_99 + WILL_99,
         WILL_99 + WONT_99 + WILL_99},
        {"a few changes only", WILL_99 + WONT_99 + WILL_99 + WONT_99 + WILL_99 + WONT_99 + WILL_99,
         WILL_99 + WONT_99 + WILL_99 + WONT_99},
        {"subnegotiations always pass, an IAC in them too",
         SPEED_ANSWER + SPEED_ANSWER + std::string("\xff\xfa\x2c\x07\xff\xff\xff\xf0", 8),
         SPEED_ANSWER + SPEED_ANSWER + std::string("\xff\xfa\x2c\x07\xff\xff\xff\xf0", 8)},
        {"other commands pass",
         "\xff\xf1\xff\xf1"
         "a",
         "\xff\xf1\xff\xf1"
         "a"},
        {"a negotiation cut at the end is held", "ab\xff\xfb", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guarded(c.stream), c.passed);
    }
}

}  // namespace
}  // namespace penspool
