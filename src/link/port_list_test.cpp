/*
 * Checks the port listing against machines built as fake file trees. A test fills a FakeSerialTree
 * and passes it to listing(), which points the program's variables at that tree for one call of
 * port_listing(). The tests of tables and JSON compare the whole text, so a change in column
 * width, row order or wording fails them, while the test of hostile strings looks for fragments.
 * The last test calls scan_serial_ports() on the tree's root directly and checks the records
 * behind the text.
 */
#include "link/port_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "testing/fake_serial_tree.h"
#include "testing/scoped_variable.h"

namespace penspool {
namespace {

const FakeUsbDevice FTDI = {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
// The expected tables and JSON below spell this name out in full, so a change here has to be made
// there too.
const char* const FTDI_ID = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
// There is no product string here: the table's description is then the manufacturer alone, and the
// JSON gives null for the product.
const FakeUsbDevice ARDUINO = {"2341", "0043", "Arduino (www.arduino.cc)", std::nullopt,
                               "75735353038351F0D1A1"};
// The space and both brackets of the manufacturer become underscores, and the product id stands
// where the product string would be.
const char* const ARDUINO_ID = "usb-Arduino__www.arduino.cc__0043_75735353038351F0D1A1-if00";

// The pid as the raw bytes of an integer in the machine's own byte order, the binary form of a
// lock file, as opposed to the decimal text other locks here hold.
std::string binary_pid(std::int32_t pid) {
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

/// `text` without the line break it opens with, so a table can stand in
/// the source as it is printed.
std::string block(const char* text) {
    // Drops the first character without looking at it, so a literal must begin its text on the
    // line after the opening bracket and may not be empty.
    return text + 1;
}

/// What penspool --list-ports prints for the machine `tree` with COM1 and
/// COM2 set as given.
std::string listing(const FakeSerialTree& tree, bool json,
                    const std::optional<std::string>& com1 = std::nullopt,
                    const std::optional<std::string>& com2 = std::nullopt) {
    // These are named locals so that they live until the return value has been built; unnamed
    // temporaries would be gone before port_listing() ran.
    ScopedVariable root("PENSPOOL_SYSROOT", tree.root);
    ScopedVariable first("PENSPOOL_COM1", com1);
    ScopedVariable second("PENSPOOL_COM2", com2);
    return port_listing(json);
}

TEST(PortListTest, TableOfEachKindOfMachine) {
    struct Case {
        const char* what;
        std::function<void(FakeSerialTree&)> build;
        // With std::nullopt the expected text shows the default device, /dev/ttyS0 for COM1 and
        // /dev/ttyS1 for COM2.
        std::optional<std::string> com1;
        std::optional<std::string> com2;
        std::string table;
    };
    // A column is as wide as its longest cell plus two spaces: /dev/ttyUSB0 has 12 characters, so
    // COM starts after 14, but after 13 where /dev/ttyS10 is the longest. The tables must be
    // realigned by hand when a cell changes.
    const std::vector<Case> cases = {
        {"a USB adapter with its stable name",
         [](FakeSerialTree& t) { t.add_usb_serial("ttyUSB0", FTDI, "ftdi_sio", FTDI_ID); },
         std::nullopt, std::nullopt, block(R"(
DEVICE        COM  IN USE  DRIVER    USB ID     DESCRIPTION           SERIAL    BY-ID
/dev/ttyUSB0  -    no      ftdi_sio  0403:6001  FTDI FT232R USB UART  A50285BI  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
COM1 (/dev/ttyS0) is not a serial port found here.
COM2 (/dev/ttyS1) is not a serial port found here.
)")},
        {"a CDC-ACM device without a product string, no by-id link",
         [](FakeSerialTree& t) { t.add_acm("ttyACM0", ARDUINO, ""); }, std::nullopt, std::nullopt,
         block(R"(
DEVICE        COM  IN USE  DRIVER   USB ID     DESCRIPTION               SERIAL                BY-ID
/dev/ttyACM0  -    no      cdc_acm  2341:0043  Arduino (www.arduino.cc)  75735353038351F0D1A1  -
COM1 (/dev/ttyS0) is not a serial port found here.
COM2 (/dev/ttyS1) is not a serial port found here.
)")},
        {"mainboard UARTs in number order; placeholders, consoles and nodeless ports left out",
         [](FakeSerialTree& t) {
             // Added out of order on purpose: the rows must come out as 0, 2, 10, where a plain
             // comparison of the names would put ttyS10 before ttyS2.
             t.add_uart("ttyS10");
             t.add_uart("ttyS2");
             t.add_uart("ttyS0");
             // This is the port without a device node, which the table must not show.
             t.add_uart("ttyS5", false);
             // COM2 stands for ttyS1 by default, so leaving this placeholder out must also produce
             // the closing line that says COM2 was not found.
             t.add_placeholder("ttyS1");
             t.add_placeholder("ttyS3");
             t.add_console("tty0");
             t.add_console("tty1");
         },
         std::nullopt, std::nullopt, block(R"(
DEVICE       COM   IN USE  DRIVER  USB ID  DESCRIPTION  SERIAL  BY-ID
/dev/ttyS0   COM1  no      serial  -       -            -       -
/dev/ttyS2   -     no      serial  -       -            -       -
/dev/ttyS10  -     no      serial  -       -            -       -
COM2 (/dev/ttyS1) is not a serial port found here.
)")},
        {"ports held open or locked; a stale lock or a fifo in its place does not count",
         [](FakeSerialTree& t) {
             t.add_usb_serial("ttyUSB0", FTDI, "ftdi_sio", "");
             t.add_acm("ttyACM0", ARDUINO, "");
             t.add_uart("ttyS0");
             t.add_uart("ttyS4");
             // The process has the same port open twice but must be named once, and its terminal
             // under /dev/pts is no serial port and adds no row.
             t.add_process(4242, "minicom", {"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/pts/3"});
             // Holds no device open; it exists so that the pid in the next lock belongs to a
             // running process with a name to print.
             t.add_process(77, "screen", {});
             t.add_lock("var/lock", "ttyACM0", binary_pid(77));
             t.add_process(50, "cu", {"/dev/ttyS0"});
             // Process 50 both has the port open and owns its lock, yet the row names it once, as
             // a holder and not as "locked by". The pid is decimal text padded to ten characters.
             t.add_lock("run/lock", "ttyS0", "        50\n");
             // No process 999 was added to the tree, so the lock is stale and the row says "no".
             t.add_lock("run/lock", "ttyS4", "       999\n");
             t.add_uart("ttyS6");  // its "lock" is a fifo, which is not read
             std::string fifo = t.root + "/run/lock/LCK..ttyS6";
             // Opening a fifo for reading normally blocks until a writer comes, so a listing that
             // tried to read this one would hang. ASSERT_EQ leaves only the lambda when it fails,
             // so the table is still compared afterwards.
             ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         },
         std::nullopt, std::nullopt, block(R"(
DEVICE        COM   IN USE                     DRIVER    USB ID     DESCRIPTION               SERIAL                BY-ID
/dev/ttyACM0  -     locked by screen (pid 77)  cdc_acm   2341:0043  Arduino (www.arduino.cc)  75735353038351F0D1A1  -
/dev/ttyS0    COM1  cu (pid 50)                serial    -          -                         -                     -
/dev/ttyS4    -     no                         serial    -          -                         -                     -
/dev/ttyS6    -     no                         serial    -          -                         -                     -
/dev/ttyUSB0  -     minicom (pid 4242)         ftdi_sio  0403:6001  FTDI FT232R USB UART      A50285BI              -
COM2 (/dev/ttyS1) is not a serial port found here.
)")},
        {"PENSPOOL_COM2 names the adapter by its stable name",
         [](FakeSerialTree& t) {
             t.add_uart("ttyS0");
             // COM2 is set to the link, not the node, so the mark in this row shows that the link
             // was followed. With both COMs found, no closing lines follow the table.
             t.add_usb_serial("ttyUSB0", FTDI, "ftdi_sio", FTDI_ID);
         },
         std::nullopt, std::string("/dev/serial/by-id/") + FTDI_ID, block(R"(
DEVICE        COM   IN USE  DRIVER    USB ID     DESCRIPTION           SERIAL    BY-ID
/dev/ttyS0    COM1  no      serial    -          -                     -         -
/dev/ttyUSB0  COM2  no      ftdi_sio  0403:6001  FTDI FT232R USB UART  A50285BI  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
)")},
        {"both COMs on one port; an empty variable counts as none",
         [](FakeSerialTree& t) { t.add_uart("ttyS0"); }, std::string(""), std::string("/dev/ttyS0"),
         block(R"(
DEVICE      COM        IN USE  DRIVER  USB ID  DESCRIPTION  SERIAL  BY-ID
/dev/ttyS0  COM1,COM2  no      serial  -       -            -       -
)")},
        {"COM2 is a serial server on the network", [](FakeSerialTree& t) { t.add_uart("ttyS0"); },
         std::nullopt, std::string("rfc2217://plotter.example:4001"), block(R"(
DEVICE      COM   IN USE  DRIVER  USB ID  DESCRIPTION  SERIAL  BY-ID
/dev/ttyS0  COM1  no      serial  -       -            -       -
COM2 (PENSPOOL_COM2=rfc2217://plotter.example:4001) is a serial server on the network, which is not looked for here.
)")},
        {"nothing found, and COM1 names a device that is not there",
         [](FakeSerialTree& t) {
             // Neither entry counts as a port, so a single sentence replaces the header and rows.
             // The closing line names the variable for COM1, which was set, but not for COM2,
             // which fell back to its default.
             t.add_console("tty0");
             t.add_placeholder("ttyS0");
         },
         std::string("/dev/ttyUSB9"), std::nullopt, block(R"(
No serial ports found.
COM1 (PENSPOOL_COM1=/dev/ttyUSB9) is not a serial port found here.
COM2 (/dev/ttyS1) is not a serial port found here.
)")},
    };
    for (const Case& c : cases) {
        // Puts the row's description into a failure message, as every row is compared by the same
        // statement.
        SCOPED_TRACE(c.what);
        FakeSerialTree tree;
        c.build(tree);
        EXPECT_EQ(listing(tree, false, c.com1, c.com2), c.table);
    }
}

TEST(PortListTest, JsonGivesEveryFieldOrNull) {
    FakeSerialTree tree;
    tree.add_uart("ttyS0");
    tree.add_usb_serial("ttyUSB0", FTDI, "ftdi_sio", FTDI_ID);
    tree.add_acm("ttyACM0", ARDUINO, ARDUINO_ID);
    tree.add_process(4242, "minicom", {"/dev/ttyUSB0"});
    // A lock whose owner cannot be read still marks the port as in use, with null for pid and
    // command. That differs from a readable pid that is not running, which leaves the port free.
    tree.add_lock("run/lock", "ttyACM0", "not a number\n");
    // The raw string needs the "-" delimiter because the manufacturer's closing bracket is
    // followed by a quote, which would end a plain raw string. For COM2, "device" keeps the link
    // as configured, while "resolved" and "port" give the node behind it.
    EXPECT_EQ(listing(tree, true, std::nullopt, std::string("/dev/serial/by-id/") + FTDI_ID),
              block(R"-(
{
  "ports": [
    {
      "name": "ttyACM0",
      "device": "/dev/ttyACM0",
      "by_id": ["/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_75735353038351F0D1A1-if00"],
      "driver": "cdc_acm",
      "usb": {"vendor_id": "2341", "product_id": "0043", "manufacturer": "Arduino (www.arduino.cc)", "product": null, "serial": "75735353038351F0D1A1"},
      "in_use": true,
      "holders": [{"pid": null, "command": null, "kind": "lock"}],
      "com": []
    },
    {
      "name": "ttyS0",
      "device": "/dev/ttyS0",
      "by_id": [],
      "driver": "serial",
      "usb": null,
      "in_use": false,
      "holders": [],
      "com": [1]
    },
    {
      "name": "ttyUSB0",
      "device": "/dev/ttyUSB0",
      "by_id": ["/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"],
      "driver": "ftdi_sio",
      "usb": {"vendor_id": "0403", "product_id": "6001", "manufacturer": "FTDI", "product": "FT232R USB UART", "serial": "A50285BI"},
      "in_use": true,
      "holders": [{"pid": 4242, "command": "minicom", "kind": "open"}],
      "com": [2]
    }
  ],
  "com": [
    {"com": 1, "device": "/dev/ttyS0", "variable": null, "resolved": "/dev/ttyS0", "port": "/dev/ttyS0"},
    {"com": 2, "device": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "variable": "PENSPOOL_COM2", "resolved": "/dev/ttyUSB0", "port": "/dev/ttyUSB0"}
  ]
}
)-"));
}

TEST(PortListTest, JsonOfAnEmptyMachineHasEmptyPorts) {
    FakeSerialTree tree;
    // A path that leads to no port is repeated under "resolved", and only "port" is null. Both COM
    // entries appear even when the list of ports is empty.
    EXPECT_EQ(listing(tree, true, std::string("/tmp/plotter")), block(R"-(
{
  "ports": [],
  "com": [
    {"com": 1, "device": "/tmp/plotter", "variable": "PENSPOOL_COM1", "resolved": "/tmp/plotter", "port": null},
    {"com": 2, "device": "/dev/ttyS1", "variable": null, "resolved": "/dev/ttyS1", "port": null}
  ]
}
)-"));
}

// A USB device chooses its own strings, and a device name can hold any byte:
// none of it may reach the terminal as a control sequence or break JSON.
TEST(PortListTest, DeviceStringsCannotSteerTheTerminalOrBreakJson) {
    FakeSerialTree tree;
    // The literals are split because a hex escape swallows every hex digit after it: unsplit, the
    // E of "Evil" and the 2 of "2J" would become part of the escape.
    FakeUsbDevice hostile = {"1a86", "7523",
                             "\x1b]0;owned\x07"
                             "Evil",
                             "Caf\xc3\xa9 \xff\xc2\x9b"
                             "2J",
                             "q\"uote\\"};
    tree.add_usb_serial("ttyUSB0", hostile, "ch341", "");
    std::string table = listing(tree, false);
    // ESC, BEL and the stray byte ff each become one question mark, and so does the pair c2 9b,
    // which is a single control character in UTF-8. The é is valid text and stays. Quote and
    // backslash are harmless in a table and are printed as they are.
    EXPECT_NE(table.find("?]0;owned?Evil Café ??2J  q\"uote\\  -\n"), std::string::npos) << table;
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    std::string json = listing(tree, true);
    // The same replacements apply here, but quote and backslash are now escaped so that the string
    // does not end early.
    EXPECT_NE(json.find(R"("manufacturer": "?]0;owned?Evil", "product": "Café ??2J", )"
                        R"("serial": "q\"uote\\"})"),
              std::string::npos)
        << json;
}

TEST(PortListTest, ScanGivesTheRecordsADeviceListingNeeds) {
    FakeSerialTree tree;
    tree.add_usb_serial("ttyUSB0", FTDI, "ftdi_sio", FTDI_ID);
    // A second link to the same node: both must be reported, as paths without the tree's root in
    // front.
    tree.link("dev/serial/by-id/usb-second-name", "/dev/ttyUSB0");
    tree.add_placeholder("ttyS1");
    std::vector<SerialPort> ports = scan_serial_ports(tree.root);
    // ASSERT rather than EXPECT, since the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(ports.size(), 1u);
    const SerialPort& port = ports[0];
    EXPECT_EQ(port.name, "ttyUSB0");
    EXPECT_EQ(port.device, "/dev/ttyUSB0");
    EXPECT_EQ(port.byId, (std::vector<std::string>{
                             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                             "/dev/serial/by-id/usb-second-name"}));
    EXPECT_EQ(port.driver, "ftdi_sio");
    // Stops the test here if there is no USB record, because the checks below dereference it.
    ASSERT_TRUE(port.usb.has_value());
    EXPECT_EQ(port.usb->vendorId, "0403");
    EXPECT_EQ(port.usb->product, "FT232R USB UART");
    EXPECT_TRUE(port.holders.empty());
    EXPECT_TRUE(port.coms.empty());
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(scan_serial_ports(tree.root + "/no-such-root").empty());
}

}  // namespace
}  // namespace penspool
