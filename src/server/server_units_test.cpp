// The printer application's small pieces: how a send's status ends a job, the model a driver gives
// a device URI, the pens a job cannot be sent with, what the server asks of its clients, the
// default state directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/plotter_driver.h"
#include "server/server_system.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::server {
namespace {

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

TEST(JobEndTest, TellsALostLineFromADeviceThatWasNeverThere) {
    struct Case {
        int status;
        bool canceled;
        bool sendBegan;
        JobEnd end;
    };
    const std::vector<Case> cases = {
        {0, false, true, JobEnd::DONE},         {1, true, true, JobEnd::CANCELED},
        {6, true, true, JobEnd::CANCELED},      {1, false, true, JobEnd::FAILED},
        {-1, false, false, JobEnd::FAILED},     {4, false, false, JobEnd::URI_UNUSABLE},
        {6, false, false, JobEnd::DEVICE_AWAY}, {6, false, true, JobEnd::LINE_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.canceled ? " canceled" : "") +
                     (c.sendBegan ? " began" : ""));
        EXPECT_EQ(job_end(c.status, c.canceled, c.sendBegan), c.end);
    }
}

// A polyline pen (PE's ":" flag) must stand in its own stall on every
// copy, with the stalls as the copies before leave them.
TEST(PensRefusalTest, APolylinePenNoStallHoldsOnAnyCopyIsRefused) {
    auto polyline = [](int pen) {
        return std::string("PE:") + static_cast<char>(191 + 2 * pen) + "<=\xbf\xbfG\xc2\xbf;";
    };
    struct Case {
        std::string name;
        std::string plot;
        int copies;
        std::string refusal;  ///< how it begins; "" none
    };
    // Copy 1 draws pen 2's polyline from stall 2, then puts pen 3 there.
    const std::string penLeavesItsStall = "IN;" + polyline(2) + "SP1;PA0,0;SP3;PA9,9;SP0;";
    const std::vector<Case> cases = {
        {"pen in its stall", penLeavesItsStall, 1, ""},
        {"pen gone on the second copy", penLeavesItsStall, 2,
         "Copy 2: pen 2 is selected by the \":\" flag of PE at offset "},
        {"pen in no stall", "IN;SP1;" + polyline(3), 1,
         "Pen 3 is selected by the \":\" flag of PE at offset "},
        {"changes by SP only, many copies", "IN;SP1;SP2;SP3;SP4;PA9,9;SP0;", 500, ""},
    };
    ScopedTempDir temp("pens");
    PlotSettings settings;
    fill_builtin_defaults(settings);
    settings.penStalls = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.file("pens.plt");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.plot;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string refusal = pens_refusal(fd, settings, c.copies);
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the file is left rewound";
        close(fd);
    }
}

TEST(ExposureTest, OffLocalhostNeedsAPasswordServiceAndTls) {
    struct Case {
        std::string listen;
        std::string authService;
        std::string usedService;
        bool tlsOnly;
    };
    const std::vector<Case> cases = {
        {"localhost", "", "", false},
        {"127.0.0.1", "", "", false},
        {"::1", "", "", false},
        {"localhost", "other", "other", false},
        {"*", "", DEFAULT_AUTH_SERVICE, true},
        {"192.168.1.20", "", DEFAULT_AUTH_SERVICE, true},
        {"plotserver.local", "other", "other", true},
        {"127.0.0.1.example.org", "", DEFAULT_AUTH_SERVICE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen + " " + c.authService);
        Exposure exposure = exposure_for(c.listen, c.authService);
        EXPECT_EQ(exposure.authService, c.usedService);
        EXPECT_EQ(exposure.tlsOnly, c.tlsOnly);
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
