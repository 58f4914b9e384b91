#include "cups/device_uri.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "testing/scoped_temp_dir.h"
#include "testing/settings_check.h"

namespace penspool {
namespace {

TEST(DeviceUriTest, TakesTheDeviceAndTheConfigurationFileApart) {
    struct Case {
        const char* uri;
        const char* device;
        const char* configPath;
        bool network;
    };
    const std::vector<Case> cases = {
        {"penspool:/dev/ttyUSB0", "/dev/ttyUSB0", "", false},
        {"penspool:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A600-if00-port0?",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A600-if00-port0", "", false},
        {"penspool:rfc2217%3A%2F%2Fplotters.example%3A4001?baud=9600",
         "rfc2217://plotters.example:4001", "", true},
        // lpadmin takes the address unencoded as well.
        {"penspool:rfc2217://plotters.example:4001", "rfc2217://plotters.example:4001", "", true},
        {"PENSPOOL:/dev/ttyS0?CONFIG=/etc/penspool/hp%207475a.plt", "/dev/ttyS0",
         "/etc/penspool/hp 7475a.plt", false},
        {"penspool:/dev/plotter%3F%26%2B?config=/etc/a%26b%2Bc.plt&", "/dev/plotter?&+",
         "/etc/a&b+c.plt", false},
        {"penspool:/dev/ttyS0?&&baud=9600+&+config=/etc/x.plt", "/dev/ttyS0", "/etc/x.plt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        DeviceUri uri;
        UriError error;
        ASSERT_TRUE(parse_device_uri(c.uri, uri, error)) << error.c_str();
        EXPECT_EQ(uri.device.view(), c.device);
        EXPECT_EQ(uri.configPath.view(), c.configPath);
        EXPECT_EQ(is_network_device(uri), c.network);
    }
}

TEST(DeviceUriTest, RefusesAMalformedUriOrOptionWithTheReason) {
    const std::string path(PATH_AREA, 'p');
    struct Case {
        std::string uri;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"serial:/dev/ttyS0", "device URI \"serial:/dev/ttyS0\": it does not begin with penspool:"},
        {"penspool:",
         "device URI \"penspool:\": no device after penspool: (such as "
         "penspool:/dev/ttyUSB0)"},
        {"penspool:?baud=9600",
         "device URI \"penspool:?baud=9600\": no device after penspool: "
         "(such as penspool:/dev/ttyUSB0)"},
        {"penspool:ttyUSB0",
         "device URI \"penspool:ttyUSB0\": the device is neither a path "
         "(/dev/ttyUSB0) nor a network address (rfc2217://host:port)"},
        {"penspool:host:4001",
         "device URI \"penspool:host:4001\": the device is neither a path "
         "(/dev/ttyUSB0) nor a network address (rfc2217://host:port)"},
        {"penspool:tcp://", "device URI \"penspool:tcp://\": tcp://: no host after the protocol"},
        {"penspool:2217://host:4001",
         "device URI \"penspool:2217://host:4001\": 2217://host:4001: unknown protocol (use "
         "rfc2217:// or tcp://): \"2217\""},
        {"penspool:rfc2217://host",
         "device URI \"penspool:rfc2217://host\": rfc2217://host: no port: add :PORT after "
         "the host"},
        {"penspool://dev/ttyUSB0",
         "device URI \"penspool://dev/ttyUSB0\": a device path has one "
         "slash in front (penspool:/dev/ttyUSB0)"},
        {"penspool:/dev/tty%zz",
         "device URI \"penspool:/dev/tty%zz\": \"%zz\" is not a "
         "percent-escape (%XX, two hex digits)"},
        {"penspool:/dev/ttyS%3",
         "device URI \"penspool:/dev/ttyS%3\": \"%3\" is not a "
         "percent-escape (%XX, two hex digits)"},
        {"penspool:/dev/tty%00S0",
         "device URI \"penspool:/dev/tty%00S0\": %00 stands for a zero "
         "byte, which no device, path or value can hold"},
        {"penspool:/dev/" + path, "device URI \"penspool:/dev/" + path.substr(0, 66) +
                                      "...\": the device is longer than a path can be"},
        {"penspool:/dev/ttyS0?speed=9600",
         "device URI option \"speed=9600\": unknown option; the options are config, baud, "
         "parity, databits (or bits), stopbits (or stop), handshake (or flow), delay, model, eom "
         "and "
         "syncval"},
        // A line feed or carriage return would end the ERROR: line early.
        {"penspool:/dev/ttyS0?sp\red\n=1",
         "device URI option \"sp%0Ded%0A=1\": unknown option; the options are config, baud, "
         "parity, databits (or bits), stopbits (or stop), handshake (or flow), delay, model, eom "
         "and "
         "syncval"},
        {"penspool:/dev/ttyS0?port=2",
         "device URI option \"port=2\": unknown option; the options are config, baud, parity, "
         "databits (or bits), stopbits (or stop), handshake (or flow), delay, model, eom and "
         "syncval"},
        {"penspool:/dev/ttyS0?baud",
         "device URI option \"baud\": no value after the name (baud=...)"},
        {"penspool:/dev/ttyS0?Baud=",
         "device URI option \"Baud=\": no value after the name (baud=...)"},
        {"penspool:/dev/ttyS0?baud=9600&BAUD=4800",
         "device URI option \"BAUD=4800\": baud is given more than once"},
        // The serial backend's names set the same fields, so they count as
        // the same option.
        {"penspool:/dev/ttyS0?databits=8&bits=7",
         "device URI option \"bits=7\": bits (databits) is given more than once"},
        {"penspool:/dev/ttyS0?flow=soft+handshake=xonxoff",
         "device URI option \"handshake=xonxoff\": handshake is given more than once"},
        {"penspool:/dev/ttyS0?config=/a.plt+config=/b.plt",
         "device URI option \"config=/b.plt\": config is given more than once"},
        {"penspool:/dev/ttyS0?config=plotter.plt",
         "device URI option \"config=plotter.plt\": must be an absolute path"},
        {"penspool:/dev/ttyS0?config=/" + path, "device URI option \"config=/" +
                                                    path.substr(0, 72) +
                                                    "...\": the path is longer than a path can be"},
        {"penspool:/dev/ttyS0?model=%7",
         "device URI option \"model=%7\": \"%7\" is not a "
         "percent-escape (%XX, two hex digits)"},
        {"penspool:/dev/ttyS0?baud=9600&parity=mark",
         "device URI option \"parity=mark\": not a parity; the parities are none, odd or even"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        DeviceUri uri;
        UriError error;
        EXPECT_FALSE(parse_device_uri(c.uri.c_str(), uri, error));
        EXPECT_EQ(error.view(), c.error);
    }
}

TEST(DeviceUriTest, RefusesAFieldValueTheFieldCannotTake) {
    const std::string rates =
        "not a line rate; the rates are 300, 1200, 2400, 4800, 9600, "
        "19200, 38400 or 57600";
    const std::string models =
        "the models are 7475A, 7580B, 7585B, 7586B, 7550A, 7470A, 7440A, 7595B, 7596B, DMP52, "
        "DMP56, CAL960, CAL907, CAL906, POSTSCRIPT, LASERWRITER, HPGL2, HPLJET3 or APX";
    const std::string handshakes =
        "not a handshake; the handshakes are ctsrts (0), xonxoff (1), acknak (2) or "
        "bufferquery (3)";
    struct Case {
        const char* option;
        std::string reason;
    };
    const std::vector<Case> cases = {
        // The file would take these as 300, 38400 and 49664; a URI says
        // what it means.
        {"baud=1000", rates},
        {"baud=115200", rates},
        {"baud=9600x", rates},
        {"baud=%2B9600", rates},
        {"baud=-300", rates},
        {"databits=9", "must be 7 or 8"},
        {"stopbits=0", "must be 1 or 2"},
        {"delay=-1", "must be a number from 0 to 32767"},
        {"delay=40000", "must be a number from 0 to 32767"},
        {"eom=259", "must be a number from 0 to 255"},
        {"syncval=0x02", "must be a number from 0 to 255"},
        {"handshake=4", handshakes},
        {"handshake=-1", handshakes},
        {"handshake=rtscts", handshakes},
        {"bits=9", "must be 7 or 8"},
        {"stop=3", "must be 1 or 2"},
        // DTR/DSR alone is no handshake PENSPOOL has: its hardware handshake
        // also waits for CTS.
        {"flow=dtrdsr", "not a flow control; the flow controls are soft, hard or none"},
        {"flow=xonxoff", "not a flow control; the flow controls are soft, hard or none"},
        {"model=DMP5", "names more than one model; " + models},
        {"model=XYZ", "not a model; " + models},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        DeviceUri uri;
        UriError error;
        EXPECT_FALSE(
            parse_device_uri((std::string("penspool:/dev/ttyS0?") + c.option).c_str(), uri, error));
        EXPECT_EQ(error.view(), std::string("device URI option \"") + c.option + "\": " + c.reason);
    }
}

// The settings a URI gives, from the built-in defaults and, where a case
// has one, a configuration file.
class DeviceUriSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fill_builtin_defaults(defaults);
        ASSERT_FALSE(directory.path.empty());
    }

    void write_config(const std::string& contents) {
        std::FILE* file = std::fopen(configPath.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(contents.c_str(), file);
        std::fclose(file);
    }

    PlotSettings defaults;
    ScopedTempDir directory{"uri"};
    std::string configPath = directory.file("plotter.plt");
};

TEST_F(DeviceUriSettingsTest, FieldsApplyAfterTheFileByItsRules) {
    struct Case {
        const char* query;
        const char* file;  // null: no config=
        std::function<void(PlotSettings&)> change;
    };
    const std::vector<Case> cases = {
        {"", nullptr, nullptr},
        {"baud=300", nullptr, [](PlotSettings& s) { s.baudCode = 2, s.baudRate = 300; }},
        {"baud=19200", nullptr, [](PlotSettings& s) { s.baudCode = 8, s.baudRate = 19200; }},
        {"baud=57600", nullptr, [](PlotSettings& s) { s.baudCode = 10, s.baudRate = 57600; }},
        {"parity=even", nullptr, [](PlotSettings& s) { s.parity = 2; }},
        {"parity=O", nullptr, [](PlotSettings& s) { s.parity = 1; }},
        {"databits=7", nullptr, [](PlotSettings& s) { s.dataBits = 0; }},
        {"databits=8", "COMM=(DATABITS=7)", nullptr},
        {"stopbits=2", nullptr, [](PlotSettings& s) { s.stopBits = 1; }},
        {"stopbits=1", "COMM=(STOPBITS=2)", nullptr},
        {"handshake=xonxoff", nullptr,
         [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        {"handshake=1", nullptr, [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        {"handshake=XON", nullptr, [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        {"handshake=acknak", nullptr, [](PlotSettings& s) { s.handshake = 2, s.ackNak = 1; }},
        {"handshake=bufferquery", nullptr,
         [](PlotSettings& s) { s.handshake = 3, s.modemControl = 0; }},
        {"handshake=3", nullptr, [](PlotSettings& s) { s.handshake = 3, s.modemControl = 0; }},
        {"handshake=ctsrts", "COMM=(HANDSHAKE=1)", nullptr},
        {"handshake=0", "COMM=(HANDSHAKE=2)", nullptr},
        {"delay=50", nullptr, [](PlotSettings& s) { s.delay = 50; }},
        {"delay=0", "COMM=(DELAY=50)", nullptr},
        {"model=7475", nullptr, [](PlotSettings& s) { s.model = 1, s.originDirective = 1; }},
        {"model=hpgl2", nullptr, [](PlotSettings& s) { s.model = 50, s.originDirective = 1; }},
        {"model=POSTSCRIPT", "MODEL=7475A", [](PlotSettings& s) { s.model = 40; }},
        {"eom=4&syncval=22", nullptr, [](PlotSettings& s) { s.eomChar = 4, s.syncChar = 22; }},
        // The spellings of CUPS's serial backend, values abbreviated too.
        {"bits=7", nullptr, [](PlotSettings& s) { s.dataBits = 0; }},
        {"bits=8", "COMM=(DATABITS=7)", nullptr},
        {"stop=2", nullptr, [](PlotSettings& s) { s.stopBits = 1; }},
        {"flow=soft", nullptr, [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        {"FLOW=S", nullptr, [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        // No flow control at all is XON/XOFF without the modem lines: a
        // three-wire cable works, and a plotter that sends no XOFF is never
        // held.
        {"flow=none", nullptr, [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        {"flow=n", nullptr, [](PlotSettings& s) { s.handshake = 1, s.modemControl = 0; }},
        {"flow=hard", "COMM=(HANDSHAKE=1)", nullptr},
        {"flow=H", "COMM=(HANDSHAKE=3)", nullptr},
        {"baud=19200+bits=7+parity=ev+flow=soft+stop=2", nullptr,
         [](PlotSettings& s) {
             s.baudCode = 8, s.baudRate = 19200, s.dataBits = 0, s.parity = 2, s.stopBits = 1;
             s.handshake = 1, s.modemControl = 0;
         }},
        {"model=%37586B", nullptr, [](PlotSettings& s) { s.model = 4, s.originDirective = 1; }},
        // The file first, then the URI's fields; the file's other keys stand.
        {"baud=19200+parity=none", "MODEL=7586B\nCOMM=(BAUD=4800, PARITY=ODD, HANDSHAKE=1)",
         [](PlotSettings& s) {
             s.baudCode = 8, s.baudRate = 19200, s.handshake = 1, s.modemControl = 0;
             s.model = 4, s.originDirective = 1;
         }},
        // The device is the URI's; a port in the file changes nothing that
        // is used, but the file is still read by its own rules.
        {"", "COMM=(PORT=1, BAUD=2400)\nDEFAULT_EXTENSION='plt'",
         [](PlotSettings& s) {
             s.port = 0, s.baudCode = 5, s.baudRate = 2400, s.defaultExtension = ".PLT";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " with file [" + (c.file ? c.file : "none") + "]");
        std::string text = "penspool:/dev/ttyS0?" + std::string(c.query);
        PlotSettings expected = defaults;
        if (c.file != nullptr) {
            write_config(std::string(c.file) + "\n");
            text += "&config=" + configPath;
            expected.configPath = configPath;
        }
        if (c.change)
            c.change(expected);

        DeviceUri uri;
        UriError error;
        ASSERT_TRUE(parse_device_uri(text.c_str(), uri, error)) << error.c_str();
        PlotSettings settings;
        ASSERT_TRUE(apply_device_uri(uri, defaults, settings, error)) << error.c_str();
        expect_same_settings(settings, expected);
    }
}

TEST_F(DeviceUriSettingsTest, AConfigurationFileThatCannotBeReadIsRefused) {
    std::remove(configPath.c_str());
    DeviceUri uri;
    UriError error;
    ASSERT_TRUE(parse_device_uri(("penspool:/dev/ttyS0?config=" + configPath).c_str(), uri, error));
    PlotSettings settings;
    EXPECT_FALSE(apply_device_uri(uri, defaults, settings, error));
    EXPECT_EQ(error.view(), "the plotter configuration file \"" + configPath +
                                "\" of the device URI cannot be read");
}

}  // namespace
}  // namespace penspool
