/*
 * Compares listing lines letter for letter and checks that parse_device_uri undoes device_uri_for,
 * even for awkward names. The first test feeds hand-built port records through device_listing_line
 * and then format_device_listing; the second turns device names into URIs and back. The ports are
 * plain data, so the tests need no serial hardware.
 */
#include "cups/device_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cups/device_uri.h"

namespace penspool {
namespace {

// Fills in an adapter's port record. An empty byId makes the listing fall back to the /dev/ name
// set here.
SerialPort usb_port(const std::string& name, const UsbIdentity& usb,
                    const std::vector<std::string>& byId) {
    SerialPort port;
    port.name = name;
    port.device = "/dev/" + name;
    port.byId = byId;
    port.driver = "ftdi_sio";
    port.usb = usb;
    return port;
}

TEST(DeviceListingTest, ListsEachPortByItsStableNameInTheFormCupsReads) {
    SerialPort uart;
    uart.name = "ttyS0";
    uart.device = "/dev/ttyS0";
    uart.driver = "serial";
    struct Case {
        const char* what;
        SerialPort port;
        std::string line;
    };
    // The third row is used again by its position after the loop, so it must stay the mainboard
    // port. The first row has two by-id names, to show that the front one is listed.
    const std::vector<Case> cases = {
        {"an adapter with a by-id name and its strings",
         usb_port("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A600"},
                  {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A600-if00-port0",
                   "/dev/serial/by-id/z-second"}),
         "serial penspool:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A600-if00-port0 \"Unknown\" "
         "\"Plotter (PENSPOOL) on FTDI FT232R USB UART (ttyUSB0)\" \"\" \"\"\n"},
        {"an adapter that says nothing about itself",
         usb_port("ttyUSB3", {"1a86", "7523", std::nullopt, std::nullopt, std::nullopt}, {}),
         "serial penspool:/dev/ttyUSB3 \"Unknown\" "
         "\"Plotter (PENSPOOL) on USB serial adapter 1a86:7523 (ttyUSB3)\" \"\" \"\"\n"},
        {"a mainboard port", uart,
         "serial penspool:/dev/ttyS0 \"Unknown\" \"Plotter (PENSPOOL) on serial port ttyS0\" "
         "\"\" \"\"\n"},
        // The device's own strings cannot break the field or the line.
        {"quotes, a backslash and control characters in the strings",
         usb_port("ttyACM0", {"2341", "0043", "Say \"hi\"\\", "a\nb\tc", std::nullopt}, {}),
         "serial penspool:/dev/ttyACM0 \"Unknown\" "
         "\"Plotter (PENSPOOL) on Say \\\"hi\\\"\\\\ a b c (ttyACM0)\" \"\" \"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(device_listing_line(c.port), c.line);
    }
    EXPECT_EQ(format_device_listing({}), "");
    // The same port given twice yields two lines; duplicates are not merged.
    EXPECT_EQ(format_device_listing({uart, uart}), cases[2].line + cases[2].line);
}

TEST(DeviceListingTest, TheUriOfAnyDeviceNameReadsBackAsThatName) {
    const std::vector<std::string> devices = {
        "/dev/ttyUSB0",
        "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0",
        "/dev/serial/by-id/usb-Odd ?&+%#\"name:1-if00",
        "/dev/serial/by-id/usb-caf\xc3\xa9-if00",
    };
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        std::string uri = device_uri_for(device);
        // A raw "?", "&" or "+" would be taken for URI syntax, and a blank would end the URI
        // within the listing line. "%" is not in this set because the escapes themselves contain
        // it.
        EXPECT_EQ(uri.find_first_of(" ?&+\"#"), std::string::npos) << uri;
        DeviceUri parsed;
        UriError error;
        ASSERT_TRUE(parse_device_uri(uri.c_str(), parsed, error)) << error.c_str();
        EXPECT_EQ(parsed.device.view(), device);
        EXPECT_EQ(parsed.fieldCount, 0);
    }
}

}  // namespace
}  // namespace penspool
