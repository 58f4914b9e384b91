#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/settings.h"
#include "link/serial_kit.h"
#include "testing/fake_kit.h"
#include "testing/program_state.h"

namespace penspool {
namespace {

// What open_serial_link handed back, and what it printed (nothing, ever:
// the driver tells the user).
struct Outcome {
    ErrorReport error;
    std::string output;
};

class SerialLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousKit = &install_serial_kit(fake_serial_kit());
        fresh();
    }
    /// A fresh fake plotter and a link that is not set up, with its settings.
    void fresh() {
        reset_program_state();
        link = LinkState{};
        settings = PlotSettings{};
    }
    void TearDown() override {
        fresh();
        install_serial_kit(*previousKit);
    }

    Outcome open_link() {
        Outcome outcome;
        ::testing::internal::CaptureStdout();
        outcome.error = open_serial_link(link, settings);
        outcome.output = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    const SerialKit* previousKit = nullptr;
    LinkState link;
    PlotSettings settings;
};

TEST_F(SerialLinkTest, SetsThePortUpInOrderFromTheActiveSettings) {
    settings.port = 1;
    settings.baudCode = 7;
    settings.parity = 2;
    settings.dataBits = 0;
    settings.stopBits = 1;
    settings.modemControl = 1;

    Outcome outcome = open_link();

    EXPECT_EQ(outcome.error.kind, KIND_NONE);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(link.linkOpen, 1);
    const std::vector<std::string> expected = {
        "kit_start(8)",       "kit_trap_break()",        "kit_port_absent(1)",
        "kit_open_port(1,1)", "kit_set_line(1,7,2,0,1)", "kit_enable_xon_xoff(1,50,1000)",
        "kit_dtr(1,1)",       "kit_flush_input(1)",
    };
    EXPECT_EQ(fake_kit().calls, expected);
}

TEST_F(SerialLinkTest, OnlyPortsBelowTwoAreTestedForPresence) {
    struct Case {
        std::int16_t port;
        bool tested;
    };
    for (const Case& c :
         std::vector<Case>{{0, true}, {1, true}, {-1, true}, {2, false}, {7, false}}) {
        SCOPED_TRACE(c.port);
        fresh();
        fake_kit().portAbsentResult = 1;  // would end the run wherever it is asked
        settings.port = c.port;
        Outcome outcome = open_link();
        EXPECT_EQ(fake_kit_call_count("kit_port_absent"), c.tested ? 1 : 0);
        EXPECT_EQ(outcome.error.kind, c.tested ? KIND_PORT_ABSENT : KIND_NONE);
    }
}

TEST_F(SerialLinkTest, OpensOnceForSeveralFilesWithTheFirstFilesSettings) {
    settings.baudCode = 7;
    ASSERT_EQ(open_link().error.kind, KIND_NONE);
    const std::size_t callsAfterFirst = fake_kit().calls.size();

    // Each further file rebuilds the active settings; the link stays as it was.
    settings.baudCode = 9;
    settings.port = 1;
    ASSERT_EQ(open_link().error.kind, KIND_NONE);
    ASSERT_EQ(open_link().error.kind, KIND_NONE);

    EXPECT_EQ(fake_kit().calls.size(), callsAfterFirst);
    EXPECT_EQ(fake_kit().rateCode, 7);

    flush_serial_link(link);
    shutdown_serial_link(link);
    const std::vector<std::string> tail(fake_kit().calls.end() - 3, fake_kit().calls.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"kit_flush_input(0)", "kit_close_port(0)", "kit_stop()"}));
}

TEST_F(SerialLinkTest, EachSetUpFailureIsHandedUpWithTheKitsAnswer) {
    struct Case {
        const char* name;
        std::function<void(FakeKit&)> script;
        ErrorReport error;
        std::string lastSetUpCall;
    };
    const std::vector<Case> cases = {
        {"break not trapped",
         [](FakeKit& k) { k.trapBreakResult = -1; },
         {KIND_TRAP_BREAK, -1},
         "kit_trap_break()"},
        {"break trapped twice",
         [](FakeKit& k) { k.trapBreakResult = 2; },
         {KIND_TRAP_BREAK, 2},
         "kit_trap_break()"},
        {"port absent",
         [](FakeKit& k) { k.portAbsentResult = 1; },
         {KIND_PORT_ABSENT, 0},
         "kit_port_absent(1)"},
        {"port does not open",
         [](FakeKit& k) { k.openPortResult = -1; },
         {KIND_OPEN_PORT, -1},
         "kit_open_port(1,0)"},
        {"port in use",
         [](FakeKit& k) { k.openPortResult = KIT_PORT_IN_USE; },
         {KIND_PORT_IN_USE, 0},
         "kit_open_port(1,0)"},
        {"line settings not taken",
         [](FakeKit& k) {
             k.setLineResult = -1;
             k.portProblem = "tcp://box:4001: the server speaks telnet";
         },
         {KIND_NO_COMMS, 0},
         "kit_set_line(1,0,0,0,0)"},
        {"xon/xoff already on",
         [](FakeKit& k) { k.enableXonXoffResult = -2; },
         {KIND_XON_XOFF, -2},
         "kit_enable_xon_xoff(1,50,1000)"},
        {"xon/xoff marks refused",
         [](FakeKit& k) { k.enableXonXoffResult = -3; },
         {KIND_XON_XOFF, -3},
         "kit_enable_xon_xoff(1,50,1000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        settings.port = 1;
        c.script(fake_kit());

        Outcome outcome = open_link();

        EXPECT_EQ(outcome.error.kind, c.error.kind);
        EXPECT_EQ(outcome.error.code, c.error.code);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.error.reason.view(), fake_kit().portProblem);
        // Nothing after the failed step; the kit started, so the link counts
        // and the way out shuts it down.
        EXPECT_EQ(fake_kit().calls.back(), c.lastSetUpCall);
        EXPECT_EQ(link.linkOpen, 1);
        shutdown_serial_link(link);
        const auto& calls = fake_kit().calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[calls.size() - 2], "kit_close_port(1)");
        EXPECT_EQ(calls.back(), "kit_stop()");
        EXPECT_FALSE(fake_kit().started);
    }
}

TEST_F(SerialLinkTest, AKitThatDoesNotStartIsHandedUpBeforeTheLinkCounts) {
    fake_kit().startResult = 1;

    Outcome outcome = open_link();

    EXPECT_EQ(outcome.error.kind, KIND_NO_COMMS);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(link.linkOpen, 0);
    EXPECT_EQ(fake_kit().calls, std::vector<std::string>{"kit_start(8)"});
    shutdown_serial_link(link);
    EXPECT_EQ(fake_kit().calls, std::vector<std::string>{"kit_start(8)"});
}

TEST_F(SerialLinkTest, FlushAndShutdownActOnlyOnASetUpLink) {
    flush_serial_link(link);
    shutdown_serial_link(link);
    EXPECT_TRUE(fake_kit().calls.empty());

    settings.port = 1;
    ASSERT_EQ(open_link().error.kind, KIND_NONE);
    flush_serial_link(link);
    EXPECT_EQ(fake_kit().calls.back(), "kit_flush_input(1)");
}

}  // namespace
}  // namespace penspool
