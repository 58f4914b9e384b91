#include "driver/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "driver/spool.h"
#include "link/serial_link.h"
#include "support/process_exit.h"
#include "testing/doubles_fixture.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"
#include "testing/rejected_directives.h"
#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"
#include "testing/standard_input.h"
#include "transmit/send_session.h"

namespace penspool {
namespace {

namespace fs = std::filesystem;

// Runs the program in a temporary directory over the fake kit and the
// in-memory screen, as a user would from a shell there.
class ProgramTest : public DoublesTest {
  protected:
    void SetUp() override {
        DoublesTest::SetUp();
        ::unsetenv("PENSPOOL_OPT");
        ::unsetenv("DW_PLTR");
        ::unsetenv("DW_PLTFILES");
        ASSERT_FALSE(temp.path.empty());
        dir = temp.path;
        here.emplace(temp.path);
    }
    void TearDown() override {
        here.reset();
        DoublesTest::TearDown();
    }
    void write(const std::string& name, const std::string& contents) {
        std::ofstream(dir / name, std::ios::binary) << contents;
    }
    // Runs penspool with `words`; returns the exit status and keeps stdout.
    int run(std::vector<std::string> words, const std::string& input = "") {
        words.insert(words.begin(), "penspool");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ScopedStandardInput in(input);
        int status = -1;
        testing::internal::CaptureStdout();
        try {
            run_spooler(static_cast<int>(words.size()), argv.data());
        } catch (const ProcessEnded& e) {
            status = e.status;
        }
        out = testing::internal::GetCapturedStdout();
        return status;
    }
    std::string path_of(const std::string& name) { return (dir / name).string(); }

    ScopedTempDir temp{"program"};
    // The resume records of the runs stay in the test's directory.
    ScopedVariable stateHome{"XDG_STATE_HOME", temp.file("state")};
    std::optional<ScopedCurrentDirectory> here;
    fs::path dir;
    std::string out;
};

TEST_F(ProgramTest, NoFileAndEmptyAnswerEndsQuietly) {
    EXPECT_EQ(run({}, ""), 0);
    EXPECT_EQ(out, "Enter plotfile name : ");
    EXPECT_TRUE(fake_kit().calls.empty()) << "the link was set up";
}

TEST_F(ProgramTest, FilesAreSentInOrderOverOneLink) {
    write("one.plt", "IN;PA0,0;");
    write("two.plt", "SP1;PD1,1;");
    EXPECT_EQ(run({"/NOMODEM", "one.plt", "two.plt"}), 0);
    EXPECT_EQ(fake_kit().received, "IN;PA0,0;SP1;PD1,1;");
    EXPECT_EQ(fake_kit_call_count("kit_start"), 1);
    EXPECT_EQ(fake_kit_call_count("kit_open_port"), 1);
    EXPECT_EQ(fake_kit_call_count("kit_close_port"), 1);
    EXPECT_EQ(fake_kit_call_count("kit_stop"), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(fake_kit().calls.back(), "kit_stop()");
}

TEST_F(ProgramTest, DefaultExtensionCompletesTheName) {
    write("drawing.000", "PU;");
    EXPECT_EQ(run({"drawing"}), 0);
    EXPECT_EQ(fake_kit().received, "PU;");
}

TEST_F(ProgramTest, UnopenedFileIsReportedAndTheRunFails) {
    write("one.plt", "IN;");
    EXPECT_EQ(run({"one.plt", "nosuch"}), EXIT_FILES_NOT_SENT);
    EXPECT_EQ(fake_kit().received, "IN;");
    EXPECT_EQ(out, "Cannot open plotfile [" + path_of("nosuch.000") + "]\n");
}

TEST_F(ProgramTest, DeleteOnlyWhatWasSentWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::uint16_t> keys;  // pressed after the first byte
        std::vector<bool> kept;           // for a.plt, b.plt
    };
    const Case cases[] = {
        {"sent whole", {"/DELETE", "a.plt", "b.plt"}, {}, {false, false}},
        {"without the switch", {"a.plt", "b.plt"}, {}, {true, true}},
        {"aborted keeps it and every later file",
         {"/DELETE", "a.plt", "b.plt"},
         {'Q'},
         {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        write("a.plt", std::string(300, 'A'));
        write("b.plt", std::string(10, 'B'));
        for (std::uint16_t key : c.keys) fake_kit_press_after_bytes(1, key);
        EXPECT_EQ(run(c.words), 0);
        EXPECT_EQ(fs::exists(dir / "a.plt"), c.kept[0]);
        EXPECT_EQ(fs::exists(dir / "b.plt"), c.kept[1]);
        if (!c.keys.empty()) {
            EXPECT_LT(fake_kit().received.size(), 300u + 10u);
            EXPECT_EQ(fake_kit().received.substr(fake_kit().received.size() - 10),
                      std::string(10, 'B'));
        }
    }
}

TEST_F(ProgramTest, DirectiveThatDoesNotEndIsNotSentWholeAndNotDeleted) {
    // Too long, or cut off by the end of the file: nothing of the directive
    // or after it goes out, the file stays, and the next file is sent.
    struct Case {
        const char* name;
        std::string bad;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"longer than 80 characters", "IN;\x1b<PLOT ORIGIN " + std::string(90, '1') + ";PU;", ""},
        {"no closing semicolon", "IN;\x1b<PLOT ORIGIN 1,0,0,3000,2000\nSP1",
         ": not sent whole: the plot-origin directive at its end has no closing \";\"\n"},
        {"nothing after the marker", "IN;\x1b<PLOT ORIGIN",
         ": not sent whole: the plot-origin directive at its end has no closing \";\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        write("plotter.plt", "MODEL=7475A\n");
        write("bad.plt", c.bad);
        write("next.plt", "PU;");
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"/DELETE", "bad.plt", "next.plt"}), EXIT_FILES_NOT_SENT);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.err.empty() ? "" : path_of("bad.plt") + c.err);
        EXPECT_TRUE(fs::exists(dir / "bad.plt"));
        EXPECT_FALSE(fs::exists(dir / "next.plt"));
        EXPECT_EQ(fake_kit().received, "IN;PU;");
    }
}

TEST_F(ProgramTest, LostLineEndsTheRunWithItsOwnStatus) {
    write("a.plt", std::string(300, 'A'));
    write("b.plt", std::string(10, 'B'));
    fake_kit().goneAfterBytes = 100;
    // Should the program wait on the lost line, keys end each file instead.
    fake_kit_press_after_polls(100, 'Q');
    fake_kit_press_after_polls(200, 'Q');
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"/DELETE", "a.plt", "b.plt"}), EXIT_LINE_LOST);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "COM2: the line to the plotter was lost\n");
    EXPECT_EQ(out, "");
    // The later file is not sent, and nothing is deleted.
    EXPECT_EQ(fake_kit().received, std::string(100, 'A'));
    EXPECT_TRUE(fs::exists(dir / "a.plt"));
    EXPECT_TRUE(fs::exists(dir / "b.plt"));
    EXPECT_EQ(fake_kit().calls.back(), "kit_stop()");
    EXPECT_GE(memory_screen().releases, 1) << "the terminal was not handed back";
}

// With buffer query a plotter that reports an error, or answers what
// cannot be read, ends the run with a status of its own: the files after are
// not sent, and none is deleted.
TEST_F(ProgramTest, ThePlottersErrorAndAnUnreadableAnswerEndTheRun) {
    struct Case {
        const char* name;
        std::function<void(FakePlotterBuffer&)> plotter;
        std::string output;
        int status;
    };
    const std::vector<Case> cases = {
        {"an error reported",
         [](FakePlotterBuffer& b) {
             b.errorLater = 16;
             b.errorAfterBytes = 50;
         },
         "\nThe plotter reports error 16: input buffer overflow\n\n\n", EXIT_PLOTTER_ERROR},
        {"an answer that cannot be read", [](FakePlotterBuffer& b) { b.answerB = "?\r"; },
         "\nInvalid buffer status returned from plotter\n\n\n", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        write("plotter.plt", "COMMUNICATION=(HANDSHAKE=3)\n");
        write("a.plt", std::string(300, 'A'));
        write("b.plt", std::string(10, 'Z'));
        fake_kit().buffer.on = true;
        fake_kit().buffer.drawnPerQuery = 1024;
        c.plotter(fake_kit().buffer);
        EXPECT_EQ(run({"/DELETE", "a.plt", "b.plt"}), c.status);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(fake_kit().received.find('Z'), std::string::npos) << "the next file was sent";
        EXPECT_TRUE(fs::exists(dir / "a.plt"));
        EXPECT_TRUE(fs::exists(dir / "b.plt"));
        EXPECT_EQ(fake_kit().calls.back(), "kit_stop()");
    }
}

TEST_F(ProgramTest, LinkIsSetUpOnceFromTheFirstFilesSettings) {
    write("a.plt", "A;");
    write("b.plt", "B;");
    write("plotter.plt", "COMM=(BAUD=19200)\n");
    EXPECT_EQ(run({"a.plt", "b.plt"}), 0);
    EXPECT_EQ(fake_kit().rateCode, 8);
    EXPECT_EQ(fake_kit_call_count("kit_set_line"), 1);
}

TEST_F(ProgramTest, EachLinkSetUpFailureEndsWithItsMessageAndStatus) {
    struct Case {
        const char* name;
        std::function<void(FakeKit&)> script;
        std::string output;
        int status;
        std::string lastSetUpCall;
    };
    const std::vector<Case> cases = {
        {"break not trapped", [](FakeKit& k) { k.trapBreakResult = -1; },
         "\nCommunication error 3, -1\n\n\n", -1, "kit_trap_break()"},
        {"break trapped twice", [](FakeKit& k) { k.trapBreakResult = 2; },
         "\nCommunication error 3, 2\n\n\n", 2, "kit_trap_break()"},
        {"port absent", [](FakeKit& k) { k.portAbsentResult = 1; },
         "COM2: does not exist on this system\n", EXIT_NO_PORT, "kit_port_absent(1)"},
        {"port does not open", [](FakeKit& k) { k.openPortResult = -1; },
         "\nCommunication error 1, -1\n\n\n", -1, "kit_open_port(1,0)"},
        {"xon/xoff already on", [](FakeKit& k) { k.enableXonXoffResult = -2; },
         "\nCommunication error 2, -2\n\n\n", -2, "kit_enable_xon_xoff(1,50,1000)"},
        {"xon/xoff marks refused", [](FakeKit& k) { k.enableXonXoffResult = -3; },
         "\nCommunication error 2, -3\n\n\n", -3, "kit_enable_xon_xoff(1,50,1000)"},
    };
    write("drawing.plt", "IN;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.script(fake_kit());

        EXPECT_EQ(run({"/NOMODEM", "drawing.plt"}), c.status);

        EXPECT_EQ(out, c.output);
        EXPECT_EQ(fake_kit().received, "");
        EXPECT_EQ(program_session().link.linkOpen, 1);
        // The link is shut down on the way out: close the port, stop the kit.
        const auto& calls = fake_kit().calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[calls.size() - 3], c.lastSetUpCall);
        EXPECT_EQ(calls[calls.size() - 2], "kit_close_port(1)");
        EXPECT_EQ(calls.back(), "kit_stop()");
        EXPECT_FALSE(fake_kit().started);
        EXPECT_GE(memory_screen().releases, 1) << "the terminal was not handed back";
    }
}

// A network port that cannot be reached is a port that is not there, and
// standard error says which address and why; a port that another program
// holds is said there alone, with the holder where the kit knows it.
TEST_F(ProgramTest, WhatTheKitSaysOfAPortGoesToStandardError) {
    struct Case {
        const char* name;
        std::function<void(FakeKit&)> script;
        std::string output;
        std::string error;
        int status;
    };
    const std::vector<Case> cases = {
        {"absent",
         [](FakeKit& k) {
             k.portAbsentResult = 1;
             k.portProblem = "connection refused by 127.0.0.1:4001";
         },
         "COM2: does not exist on this system\n", "COM2: connection refused by 127.0.0.1:4001\n",
         EXIT_NO_PORT},
        {"does not open",
         [](FakeKit& k) {
             k.openPortResult = -1;
             k.portProblem = "no answer from plotter.example:4001";
         },
         "\nCommunication error 1, -1\n\n\n", "COM2: no answer from plotter.example:4001\n", -1},
        {"nothing to add", [](FakeKit& k) { k.portAbsentResult = 1; },
         "COM2: does not exist on this system\n", "", EXIT_NO_PORT},
        {"in use",
         [](FakeKit& k) {
             k.openPortResult = KIT_PORT_IN_USE;
             k.portProblem = "/dev/ttyUSB0 is in use by process 1234 (penspool)";
         },
         "", "COM2: /dev/ttyUSB0 is in use by process 1234 (penspool)\n", EXIT_PORT_IN_USE},
        {"in use, holder unknown", [](FakeKit& k) { k.openPortResult = KIT_PORT_IN_USE; }, "",
         "COM2: the port is in use\n", EXIT_PORT_IN_USE},
    };
    write("drawing.plt", "IN;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.script(fake_kit());
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"drawing.plt"}), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(fake_kit().received, "");
    }
}

TEST_F(ProgramTest, AKitThatDoesNotStartClearsTheScreenAndEndsBeforeTheLinkCounts) {
    write("drawing.plt", "IN;");
    video_put_cell(3, 5, 'X', 0x1E);
    fake_kit().startResult = 1;

    EXPECT_EQ(run({"drawing.plt"}), EXIT_NO_COMMS);

    EXPECT_EQ(out, "\n\nUnable to initialize communications");
    EXPECT_EQ(program_session().link.linkOpen, 0);
    EXPECT_EQ(fake_kit().calls, std::vector<std::string>{"kit_start(8)"});
    // The screen was cleared and the terminal given back before the message.
    EXPECT_EQ(memory_cell(3, 5).ch, ' ');
    EXPECT_EQ(memory_cell(3, 5).attribute, 7);
    EXPECT_GE(memory_screen().releases, 1);
}

TEST_F(ProgramTest, RejectedDirectiveEndsTheRunWithItsMessage) {
    write("plotter.plt", "MODEL=7475A\n");
    for (const RejectedDirective& c : rejected_directives()) {
        SCOPED_TRACE(c.name);
        fresh();
        write("d.plt", "PU;\x1b<PLOT ORIGIN" + c.text + ";SP1;");
        fake_kit_reply_after("OH;", c.hardClip);
        fake_kit_reply_after("OP;", c.scalePoints);
        if (c.key != 0)
            push_key(c.key);

        EXPECT_EQ(run({"/DELETE", "d.plt"}), c.code);

        EXPECT_EQ(out, c.message);
        EXPECT_EQ(fake_kit().received, "PU;" + c.sent);
        // The status screen was cleared and the terminal handed back first.
        EXPECT_EQ(memory_row_text(2), std::string(80, ' '));
        EXPECT_GE(memory_screen().releases, 1);
        EXPECT_EQ(fake_kit().calls.back(), "kit_stop()");
        EXPECT_TRUE(fs::exists(dir / "d.plt"));
    }
}

// Without a screen the question is asked on the standard streams. A no
// declines quietly; the end of input is no answer at all, which the run says
// and ends on: the next file is not sent, and nothing is deleted.
TEST_F(ProgramTest, SmallPaperQuestionWithoutAScreen) {
    struct Case {
        const char* name;
        std::string input;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"declined", "n\n", 0, ""},
        {"end of input", "", EXIT_NO_ANSWER, "No answer: the end of input came at the question\n"},
    };
    write("plotter.plt", "MODEL=7475A\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        write("d.plt", "PU;\x1b<PLOT ORIGIN1,1000,500,31000,20500;SP1;");
        write("next.plt", "SP2;");
        fake_kit_reply_after("OH;", "0,0,25000,40000\r");
        memory_screen().hasScreen = false;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"/DELETE", "d.plt", "next.plt"}, c.input), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(out, "Paper is too small, proceed anyway? [Y/N] : \n");
        EXPECT_EQ(fake_kit().received, "PU;OH;");
        EXPECT_TRUE(fs::exists(dir / "d.plt"));
        EXPECT_TRUE(fs::exists(dir / "next.plt"));
    }
}

TEST_F(ProgramTest, ExitMessagesAndStatuses) {
    struct Case {
        std::int16_t exitCode, kind;
        const char* printed;
        int status;
    };
    const Case cases[] = {
        {0, KIND_PORT_ABSENT, "COM2: does not exist on this system\n", EXIT_NO_PORT},
        {5, 1, "\nCommunication error 1, 5\n\n\n", 5},
        {-1, 2, "\nCommunication error 2, -1\n\n\n", -1},
        {13, KIND_PLOT_ORIGIN, "\n\n\n", 13},
        {0, KIND_PLOT_ORIGIN, "", 0},
        {10, KIND_PLOT_ORIGIN, "\nInvalid plot file format\n\n\n", 10},
        {11, KIND_PLOT_ORIGIN, "\nInvalid hard clip limits returned from plotter\n\n\n", 11},
        {12, KIND_PLOT_ORIGIN, "\nInvalid scale points returned from plotter\n\n\n", 12},
        {0, KIND_NO_COMMS, "\n\nUnable to initialize communications", EXIT_NO_COMMS},
        {0, KIND_NONE, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        fresh();
        program_session().settings.port = 1;
        program_session().link.linkOpen = 1;
        testing::internal::CaptureStdout();
        int status = 999;
        try {
            report_and_exit(c.exitCode, c.kind);
        } catch (const ProcessEnded& e) {
            status = e.status;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(fake_kit_call_count("kit_close_port"), 1);
        EXPECT_EQ(fake_kit_call_count("kit_stop"), 1);
        EXPECT_GE(memory_screen().releases, 1) << "the terminal was not handed back";
    }
}

TEST_F(ProgramTest, ReplacedMessageChangesWhatIsPrinted) {
    write("plotutil.rsc", std::string(18, '\n') + "\\nBad directive\n");
    write("plotter.plt", "MODEL=7586B\n");
    write("d.plt", "\x1b<PLOT ORIGIN x;");
    EXPECT_EQ(run({"d.plt"}), 10);
    EXPECT_EQ(out, "\nBad directive\n\n\n");
}

// The run counts the files sent whole, the ones it began and stopped, and
// the ones it never began, with the bytes of the files it sent.
TEST_F(ProgramTest, TheRunCountsWhatItSentStoppedAndSkipped) {
    write("a.plt", std::string(300, 'A'));
    write("b.plt", std::string(10, 'B'));
    fake_kit_press_after_bytes(1, 'Q');
    EXPECT_EQ(run({"a.plt", "nosuch", "b.plt"}), EXIT_FILES_NOT_SENT);
    RunCounts counts = run_counts();
    EXPECT_EQ(counts.sentWhole, 1);
    EXPECT_EQ(counts.stopped, 1);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(counts.bytes, 10) << "a stopped chunk is not counted";
    EXPECT_EQ(counts.seconds, 0);
}

TEST(RunDescriptionTest, SaysTheCountsInWords) {
    struct Case {
        RunCounts counts;
        const char* words;
    };
    const Case cases[] = {
        {{3, 1, 0, 48213, 62}, "3 files sent whole, 1 stopped, 0 skipped; 48213 bytes in 1:02"},
        {{1, 0, 2, 1, 0}, "1 file sent whole, 0 stopped, 2 skipped; 1 byte in 0:00"},
        {{0, 2, 1, 0, 3725}, "0 files sent whole, 2 stopped, 1 skipped; 0 bytes in 1:02:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_run(c.counts), c.words);
    }
}

}  // namespace
}  // namespace penspool
