// The printer application's small pieces: the backend's message lines, the
// model a driver gives a device URI, the default state directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/backend_run.h"
#include "server/plotter_driver.h"
#include "server/server_system.h"

namespace penspool::server {
namespace {

TEST(BackendLineTest, SplitsTheKindFromTheText) {
    struct Case {
        std::string line;
        std::string kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"STATE: +connecting-to-device", "STATE", "+connecting-to-device"},
        {"INFO: Sending: 45%", "INFO", "Sending: 45%"},
        {"ERROR: The plotter reports error 16: input buffer overflow", "ERROR",
         "The plotter reports error 16: input buffer overflow"},
        {"no kind here", "", "no kind here"},
        {"info: lower case is no kind", "", "info: lower case is no kind"},
        {": empty kind", "", ": empty kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BackendMessage message = parse_backend_line(c.line);
        EXPECT_EQ(message.kind, c.kind);
        EXPECT_EQ(message.text, c.text);
    }
}

TEST(DriverUriTest, AddsTheDriversModelUnlessTheUriNamesOne) {
    const PlotterDriver* hp7475 = find_driver("hpgl-7475a");
    const PlotterDriver* raw = find_driver("raw");
    ASSERT_NE(hp7475, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(find_driver("pcl"), nullptr);
    struct Case {
        const PlotterDriver* driver;
        std::string uri;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {hp7475, "penspool:/dev/ttyS0", "penspool:/dev/ttyS0?model=7475A"},
        {hp7475, "penspool:/dev/ttyS0?baud=9600", "penspool:/dev/ttyS0?baud=9600&model=7475A"},
        {hp7475, "penspool:/dev/ttyS0?baud=9600&MODEL=7586B",
         "penspool:/dev/ttyS0?baud=9600&MODEL=7586B"},
        {hp7475, "penspool:/dev/ttyS0?model=dmp52", "penspool:/dev/ttyS0?model=dmp52"},
        {hp7475, "penspool:/dev/ttyS0?baud=9600+model=dmp52",
         "penspool:/dev/ttyS0?baud=9600+model=dmp52"},
        {raw, "penspool:tcp://host:4001", "penspool:tcp://host:4001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(uri_for_driver(c.uri, *c.driver), c.expected);
    }
}

TEST(StateDirectoryTest, IsTheSystemsForRootElseTheUsers) {
    EXPECT_EQ(default_state_directory(true, "/home/me/.state", "/home/me"),
              "/var/lib/penspool-server");
    EXPECT_EQ(default_state_directory(false, "/home/me/.state", "/home/me"),
              "/home/me/.state/penspool-server");
    EXPECT_EQ(default_state_directory(false, nullptr, "/home/me"),
              "/home/me/.local/state/penspool-server");
    // A relative XDG_STATE_HOME is to be ignored.
    EXPECT_EQ(default_state_directory(false, "state", "/home/me"),
              "/home/me/.local/state/penspool-server");
}

}  // namespace
}  // namespace penspool::server
