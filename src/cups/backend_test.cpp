#include "cups/backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "cups/job_status.h"
#include "support/process_exit.h"
#include "testing/doubles_fixture.h"
#include "testing/fake_kit.h"
#include "testing/fake_serial_tree.h"
#include "testing/rejected_directives.h"
#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"
#include "testing/standard_input.h"
#include "transmit/filter.h"

namespace penspool {
namespace {

const std::string DRAWING = "IN;SP1;PU0,0;PD1000,0,1000,1000,0,1000,0,0;PU;SP0;";

// Runs the backend as the print system does, over the fake kit, with the
// job's status display in place of the screen.
class BackendTest : public DoublesTest {
  protected:
    void SetUp() override {
        DoublesTest::SetUp();
        ASSERT_FALSE(temp.path.empty());
    }
    std::string write(const std::string& name, const std::string& contents) {
        std::string path = temp.path + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Runs the backend with the job's `arguments` (none: the device
    // listing) for `uri`; returns the exit status and keeps what it wrote.
    int run(const std::string& uri, std::vector<std::string> arguments,
            const std::string& input = "") {
        ScopedVariable deviceUri(DEVICE_URI_VARIABLE, uri);
        ScopedVariable com2("PENSPOOL_COM2", std::nullopt);
        arguments.insert(arguments.begin(), uri);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        ScopedStandardInput in(input);
        int status = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            drive_backend(static_cast<int>(arguments.size()), argv.data());
        } catch (const ProcessEnded& e) {
            status = e.status;
            com2Device = fake_kit().device;
        }
        errors = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return status;
    }
    int run_job(const std::string& uri, const std::string& copies, const std::string& file) {
        return run(uri, {"12", "alice", "drawing", copies, "", file});
    }
    // The last line the backend wrote, without its newline.
    std::string last_line() const {
        std::string text = errors.substr(0, errors.size() - 1);
        return text.substr(text.rfind('\n') + 1);
    }

    ScopedTempDir temp{"backend"};
    std::string errors;
    std::string out;
    std::string com2Device;  ///< the device the job's session reaches its ports on
};

TEST_F(BackendTest, SendsTheJobsFileTheCopiesTimesOnTheUrisDeviceAndSettings) {
    std::string path = write("d00012-001", DRAWING);
    EXPECT_EQ(run_job("penspool:/dev/plotter?baud=2400&handshake=xonxoff", "3", path), BACKEND_OK)
        << errors;
    EXPECT_EQ(fake_kit().received, DRAWING + DRAWING + DRAWING);
    EXPECT_EQ(com2Device, "/dev/plotter");
    EXPECT_EQ(fake_kit().openPort, 1);
    EXPECT_FALSE(fake_kit().portOpen) << "the port was left open";
    EXPECT_EQ(fake_kit().rateCode, 5);
    EXPECT_EQ(fake_kit().modemControl, 0);
    EXPECT_NE(errors.find("STATE: +connecting-to-device\nSTATE: -connecting-to-device\n"
                          "INFO: Sending copy 1 of 3: 0%\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(last_line(), "INFO: Sent 3 copies");
    EXPECT_EQ(out, "");
}

TEST_F(BackendTest, ADirectiveIsHandledAsTheUrisModelAsks) {
    const std::string placed = "IN;\x1b<PLOT ORIGIN1,0,0,3000,2000;PD;";
    fake_kit_reply_after("OH;", "0,0,10365,7962\r");
    fake_kit_reply_after("OP;", "250,279,10250,7479\r");
    EXPECT_EQ(run_job("penspool:/dev/plotter?model=7475A", "1", write("job", placed)), BACKEND_OK)
        << errors;
    EXPECT_EQ(fake_kit().received.substr(0, 9), "IN;OH;OP;");
    EXPECT_EQ(fake_kit().received.find("PLOT ORIGIN"), std::string::npos);
}

TEST_F(BackendTest, StandardInputIsSentOnceWhateverTheCopies) {
    EXPECT_EQ(run("penspool:/dev/plotter", {"12", "alice", "drawing", "4", ""}, DRAWING),
              BACKEND_OK)
        << errors;
    EXPECT_EQ(fake_kit().received, DRAWING);
    EXPECT_EQ(last_line(), "INFO: Sent");
}

TEST_F(BackendTest, ProgressComesAtMostTwiceASecond) {
    std::string path = write("big", std::string(400 * 1024, 'x'));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_job("penspool:/dev/plotter", "1", path), BACKEND_OK) << errors;
    auto took = std::chrono::steady_clock::now() - start;
    long lines = 0;
    for (std::size_t at = errors.find("INFO: Sending"); at != std::string::npos;
         at = errors.find("INFO: Sending", at + 1)) {
        ++lines;
    }
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 1 + std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 500)
        << errors;
}

TEST_F(BackendTest, EachFailureEndsWithItsStatusAndOneErrorLine) {
    const std::string drawing = write("job", DRAWING);
    struct Case {
        const char* what;
        std::string uri;
        std::string copies;
        std::string file;
        std::function<void()> script;
        int status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"an unknown option",
         "penspool:/dev/plotter?speed=9600",
         "1",
         drawing,
         {},
         BACKEND_STOP,
         "ERROR: Device URI option \"speed=9600\": unknown option; the options are config, baud, "
         "parity, databits (or bits), stopbits (or stop), handshake (or flow), delay, model, eom "
         "and syncval"},
        {"another scheme",
         "serial:/dev/ttyS0",
         "1",
         drawing,
         {},
         BACKEND_STOP,
         "ERROR: Device URI \"serial:/dev/ttyS0\": it does not begin with penspool:"},
        {"a configuration file that is not there",
         "penspool:/dev/plotter?config=" + temp.path + "/none.plt",
         "1",
         drawing,
         {},
         BACKEND_STOP,
         "ERROR: The plotter configuration file \"" + temp.path +
             "/none.plt\" of the device URI cannot be read"},
        {"the device not there", "penspool:/dev/plotter", "1", drawing,
         [] { fake_kit().portAbsentResult = 1; }, BACKEND_RETRY,
         "ERROR: The plotter's device /dev/plotter is not there (is it plugged in?); the job "
         "will be tried again"},
        {"a network device that cannot be reached", "penspool:rfc2217://plotters:4001", "1",
         drawing,
         [] {
             fake_kit().portAbsentResult = 1;
             fake_kit().portProblem = "connection refused by plotters:4001";
         },
         BACKEND_RETRY,
         "ERROR: The plotter's device rfc2217://plotters:4001 is not there (connection refused by "
         "plotters:4001); the job will be tried again"},
        {"the device that does not open", "penspool:/dev/plotter", "1", drawing,
         [] { fake_kit().openPortResult = -1; }, BACKEND_RETRY,
         "ERROR: The plotter's device /dev/plotter cannot be opened (Communication error 1, -1); "
         "the job will be tried again"},
        {"the device in use", "penspool:/dev/plotter", "1", drawing,
         [] {
             fake_kit().openPortResult = KIT_PORT_IN_USE;
             fake_kit().portProblem = "/dev/plotter is in use by process 1234 (penspool)";
         },
         BACKEND_RETRY,
         "ERROR: The plotter's device /dev/plotter is in use by process 1234 (penspool); the job "
         "will be tried again once it is free"},
        {"the device in use by someone unknown", "penspool:/dev/plotter", "1", drawing,
         [] { fake_kit().openPortResult = KIT_PORT_IN_USE; }, BACKEND_RETRY,
         "ERROR: The plotter's device /dev/plotter is in use; the job will be tried again once "
         "it is free"},
        {"a kit that does not start", "penspool:/dev/plotter", "1", drawing,
         [] { fake_kit().startResult = -1; }, BACKEND_FAILED,
         "ERROR: Unable to initialize communications"},
        {"line settings the port does not take", "penspool:tcp://plotters:4001", "1", drawing,
         [] {
             fake_kit().setLineResult = -1;
             fake_kit().portProblem = "tcp://plotters:4001: the server speaks telnet";
         },
         BACKEND_FAILED,
         "ERROR: Unable to initialize communications (tcp://plotters:4001: the server speaks "
         "telnet)"},
        {"the line lost mid-job", "penspool:/dev/plotter", "1", drawing,
         [] {
             fake_kit().runLimit = 4;
             fake_kit().goneAfterBytes = 10;
         },
         BACKEND_RETRY,
         "ERROR: The line to the plotter was lost; the job will be tried again from its start"},
        {"a job file that cannot be read",
         "penspool:/dev/plotter",
         "1",
         temp.path + "/gone",
         {},
         BACKEND_FAILED,
         "ERROR: The job's file cannot be read: " + temp.path + "/gone"},
        {"a job that ends inside a directive",
         "penspool:/dev/plotter?model=7475A",
         "1",
         write("cut", std::string("IN;") + ORIGIN_MARKER + "1,0,0,5,5"),
         {},
         BACKEND_FAILED,
         "ERROR: The job's file: not sent whole: the plot-origin directive at its end has no "
         "closing \";\""},
        {"copies that are no number",
         "penspool:/dev/plotter",
         "two",
         drawing,
         {},
         BACKEND_FAILED,
         "ERROR: The number of copies is not a number from 1 up: two"},
        // The job's cancel reaches the send path as Ctrl-Break does.
        {"the cancel", "penspool:/dev/plotter", "2", drawing,
         [] {
             fake_kit().runLimit = 4;
             fake_kit().breakPressed = true;
             fake_kit_press_after_bytes(10, 0);
         },
         BACKEND_FAILED, "INFO: Stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        if (c.script)
            c.script();
        EXPECT_EQ(run_job(c.uri, c.copies, c.file), c.status);
        EXPECT_EQ(last_line(), c.line) << errors;
        EXPECT_LT(fake_kit().received.size(), DRAWING.size());
        EXPECT_FALSE(fake_kit().portOpen);
    }
}

// With the buffer query the plotter's own answers decide: its error after
// the drawing, an answer that cannot be read, and the cancel, which makes it
// throw its buffer away and lift the pen.
TEST_F(BackendTest, WithBufferQueryThePlottersAnswersAndTheCancelEndTheJob) {
    struct Case {
        const char* what;
        std::function<void(FakePlotterBuffer&)> plotter;
        int status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"drawn whole", [](FakePlotterBuffer&) {}, BACKEND_OK, "INFO: Sent"},
        {"an error reported",
         [](FakePlotterBuffer& b) {
             b.errorLater = 16;
             b.errorAfterBytes = 20;
         },
         BACKEND_FAILED, "ERROR: The plotter reports error 16: input buffer overflow"},
        {"an answer that cannot be read", [](FakePlotterBuffer& b) { b.answerB = "?\r"; },
         BACKEND_FAILED, "ERROR: Invalid buffer status returned from plotter"},
        {"the cancel",
         [](FakePlotterBuffer&) {
             fake_kit().runLimit = 4;
             fake_kit().breakPressed = true;
             fake_kit_press_after_bytes(40, 0);
         },
         BACKEND_FAILED, "INFO: Stopped"},
    };
    const std::string drawing = write("job", std::string(300, 'A'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fake_kit().buffer.on = true;
        fake_kit().buffer.drawnPerQuery = 1024;
        c.plotter(fake_kit().buffer);
        EXPECT_EQ(run_job("penspool:/dev/plotter?handshake=bufferquery", "1", drawing), c.status);
        EXPECT_EQ(last_line(), c.line) << errors;
    }
    // The cancel's last bytes: the plotter's buffer thrown away, the pen up.
    const std::string& received = fake_kit().received;
    EXPECT_EQ(received.substr(received.size() - 6), "\x1b.KPU;");
    EXPECT_EQ(fake_kit().buffer.discards, 1);
}

TEST_F(BackendTest, ARejectedDirectiveFailsTheJobWithItsMessage) {
    for (const RejectedDirective& c : rejected_directives()) {
        SCOPED_TRACE(c.name);
        fresh();
        fake_kit_reply_after("OH;", c.hardClip);
        fake_kit_reply_after("OP;", c.scalePoints);
        std::string path = write("job", "PU;\x1b<PLOT ORIGIN" + c.text + ";SP1;");
        // The small-paper question has nobody to answer it: it is declined,
        // and nothing is asked or read on the standard streams.
        EXPECT_EQ(run("penspool:/dev/plotter?model=7475A", {"1", "u", "t", "1", "", path}, "y\n"),
                  BACKEND_FAILED);
        std::string message = c.message.empty() ? "The paper in the plotter is too small for the "
                                                  "drawing"
                                                : c.message.substr(1, c.message.find('\n', 1) - 1);
        EXPECT_EQ(last_line(), "ERROR: " + message) << errors;
        EXPECT_EQ(fake_kit().received, "PU;" + c.sent);
        EXPECT_EQ(out, "");
    }
}

// Nobody can change a pen at a print queue: a job that needs a change ends
// before anything goes, and is not tried again; one whose pens the stalls
// hold goes as it is. Either way the drawing's figures come first.
TEST_F(BackendTest, AJobThatNeedsAPenChangeIsCancelledBeforeAnythingGoes) {
    const std::string threePens = "IN;SP1;PD100,0;PU;SP2;PD0,100;PU;SP3;PD100,100;PU;SP0;";
    const std::string twoPens = "IN;SP1;PD100,0;PU;SP2;PD0,100;PU;SP0;";
    std::string uri =
        "penspool:/dev/plotter?config=" + write("plotter.plt", "MODEL = 7475A\nPENS = 2\n");
    const std::string refusal =
        "ERROR: The file needs pens 1, 2 and 3, and the plotter holds 2 pens (PENS=2): 1 pen "
        "change by hand";
    struct Case {
        const char* name;
        std::string plot;
        bool fromInput;
        int status;
        std::string lastLine;
    };
    for (const Case& c :
         {Case{"file", threePens, false, BACKEND_CANCEL, refusal},
          Case{"standard input", threePens, true, BACKEND_CANCEL, refusal},
          Case{"pens in their stalls", twoPens, false, BACKEND_OK, "INFO: Sent"},
          Case{"standard input in stalls", twoPens, true, BACKEND_OK, "INFO: Sent"}}) {
        SCOPED_TRACE(c.name);
        fresh();
        std::vector<std::string> words = {"12", "alice", "drawing", "1", ""};
        if (!c.fromInput)
            words.push_back(write("job", c.plot));
        EXPECT_EQ(run(uri, words, c.fromInput ? c.plot : ""), c.status) << errors;
        EXPECT_EQ(last_line(), c.lastLine) << errors;
        EXPECT_EQ(errors.find("INFO: extent "), 0U) << errors;
        EXPECT_NE(errors.find("; plot time "), std::string::npos) << errors;
        EXPECT_EQ(fake_kit().received, c.status == BACKEND_OK ? c.plot : "");
        if (c.status != BACKEND_OK) {
            EXPECT_EQ(fake_kit().openPort, -1) << "the port was opened";
        }
    }
}

TEST_F(BackendTest, AJobWhosePolylinePenHasNoStallFailsWithTheReason) {
    std::string uri = "penspool:/dev/plotter?config=" + write("plotter.plt", "PENS = 2\n");
    std::string polyline =
        std::string("IN;PE:") + static_cast<char>(191 + 2 * 3) + "<=\xbf\xbfG\xc2\xbf;";
    EXPECT_EQ(run_job(uri, "1", write("job", polyline)), BACKEND_FAILED);
    EXPECT_EQ(
        last_line().rfind("ERROR: The job's file: pen 3 is selected by the \":\" flag of PE", 0),
        0U)
        << errors;
    EXPECT_EQ(fake_kit().received, "");
}

TEST_F(BackendTest, WithoutArgumentsListsTheSerialPortsAndOpensNone) {
    FakeSerialTree machine;
    machine.add_usb_serial("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A600"},
                           "ftdi_sio", "usb-FTDI_FT232R_USB_UART_A600-if00-port0");
    machine.add_uart("ttyS0");
    machine.add_placeholder("ttyS1");
    ScopedVariable root("PENSPOOL_SYSROOT", machine.root);
    EXPECT_EQ(run("penspool", {}), BACKEND_OK);
    EXPECT_EQ(out,
              "serial penspool:/dev/ttyS0 \"Unknown\" \"Plotter (PENSPOOL) on serial port ttyS0\" "
              "\"\" \"\"\n"
              "serial penspool:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A600-if00-port0 "
              "\"Unknown\" \"Plotter (PENSPOOL) on FTDI FT232R USB UART (ttyUSB0)\" \"\" \"\"\n");
    EXPECT_TRUE(fake_kit().calls.empty());
}

TEST_F(BackendTest, OtherArgumentCountsGetTheUsage) {
    EXPECT_EQ(run("penspool:/dev/plotter", {"12", "alice"}), BACKEND_FAILED);
    EXPECT_EQ(errors, "Usage: penspool job-id user title copies options [file]\n");
    EXPECT_TRUE(fake_kit().calls.empty());
}

}  // namespace
}  // namespace penspool
