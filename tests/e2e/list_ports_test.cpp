// penspool --list-ports as a user and a script run it: on a small fake
// machine given by PENSPOOL_SYSROOT, it prints the ports and ends with
// status 0 without sending anything, and its JSON is read by a real parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

namespace fs = std::filesystem;

// A CDC-ACM device on USB and a ttyS placeholder, laid out as sysfs does.
void build_machine(const std::string& root) {
    const std::string usb = root + "/sys/devices/pci0000:00/usb1/1-1";
    const std::string interface = usb + "/1-1:1.0";
    fs::create_directories(interface + "/tty/ttyACM0");
    fs::create_directories(root + "/sys/bus/usb/drivers/cdc_acm");
    fs::create_symlink("../../../../../bus/usb", usb + "/subsystem");
    fs::create_symlink("../../../../../../bus/usb", interface + "/subsystem");
    fs::create_symlink("../../../../../../bus/usb/drivers/cdc_acm", interface + "/driver");
    write_file(usb + "/idVendor", "2341\n");
    write_file(usb + "/idProduct", "0043\n");
    write_file(usb + "/product", "Plotter Bridge\n");
    fs::create_symlink("../..", interface + "/tty/ttyACM0/device");

    const std::string placeholder = root + "/sys/devices/platform/serial8250/tty/ttyS1";
    fs::create_directories(placeholder);
    fs::create_symlink("../..", placeholder + "/device");
    write_file(placeholder + "/type", "0\n");

    fs::create_directories(root + "/sys/class/tty");
    fs::create_symlink("../../devices/pci0000:00/usb1/1-1/1-1:1.0/tty/ttyACM0",
                       root + "/sys/class/tty/ttyACM0");
    fs::create_symlink("../../devices/platform/serial8250/tty/ttyS1",
                       root + "/sys/class/tty/ttyS1");
    fs::create_directories(root + "/dev/serial/by-id");
    write_file(root + "/dev/ttyACM0", "");
    write_file(root + "/dev/ttyS1", "");
    fs::create_symlink("../../ttyACM0", root + "/dev/serial/by-id/usb-Plotter_Bridge-if00");
}

struct ListPortsTest : ::testing::Test {
    ListPortsTest() {
        fs::create_directories(machine);
        build_machine(machine);
        write_file(dir.file("drawing.plt"), "IN;SP1;PU0,0;PD100,100;\n");
        write_file(com2, "");
    }

    PlainRun run(const std::vector<std::string>& arguments, const std::string& root) {
        Command command;
        command.argv = {PENSPOOL_BINARY};
        command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
        command.environment = {{"PENSPOOL_SYSROOT", root},
                               {"PENSPOOL_COM1", std::nullopt},
                               {"PENSPOOL_COM2", com2},
                               {"PENSPOOL_OPT", std::nullopt}};
        command.workingDirectory = dir.path;
        return run_without_terminal(command);
    }

    TempDir dir;
    std::string machine = dir.file("machine");
    std::string com2 = dir.file("com2");  // a plain file: a send would fail on it
};

TEST_F(ListPortsTest, PrintsThePortsAndSendsNothing) {
    PlainRun listed = run({"--list-ports", "drawing.plt"}, machine);
    EXPECT_TRUE(listed.status.exited);
    EXPECT_EQ(listed.status.code, 0) << listed.output << listed.errors;
    EXPECT_EQ(listed.errors, "");
    EXPECT_NE(listed.output.find("/dev/ttyACM0  -    no      cdc_acm  2341:0043  Plotter Bridge  -"
                                 "       /dev/serial/by-id/usb-Plotter_Bridge-if00\n"),
              std::string::npos)
        << listed.output;
    EXPECT_EQ(listed.output.find("ttyS1"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("COM2 (PENSPOOL_COM2=" + com2 + ") is not a serial port"),
              std::string::npos)
        << listed.output;
    EXPECT_EQ(read_file(com2), "");
}

TEST_F(ListPortsTest, JsonIsReadByAJsonParser) {
    const std::string json = dir.file("ports.json");
    PlainRun listed = run({"--list-ports", "--json"}, machine);
    EXPECT_EQ(listed.status.code, 0) << listed.errors;
    ASSERT_TRUE(write_file(json, listed.output));

    Command command;
    command.argv = {"/usr/bin/python3", "-c",
                    "import json, sys\n"
                    "listing = json.load(open(sys.argv[1]))\n"
                    "for port in listing['ports']:\n"
                    "    print(port['device'], port['usb']['vendor_id'], port['by_id'], "
                    "port['in_use'], port['com'])\n"
                    "for com in listing['com']:\n"
                    "    print(com['com'], com['variable'], com['port'])\n",
                    json};
    PlainRun parsed = run_without_terminal(command);
    EXPECT_EQ(parsed.status.code, 0) << parsed.errors << listed.output;
    EXPECT_EQ(parsed.output,
              "/dev/ttyACM0 2341 ['/dev/serial/by-id/usb-Plotter_Bridge-if00'] False []\n"
              "1 None None\n"
              "2 PENSPOOL_COM2 None\n");
}

TEST_F(ListPortsTest, NothingFoundIsSaidAndStillSucceeds) {
    PlainRun table = run({"--list-ports"}, dir.file("empty"));
    EXPECT_EQ(table.status.code, 0);
    EXPECT_EQ(table.output.rfind("No serial ports found.\n", 0), 0u) << table.output;
    PlainRun json = run({"--list-ports", "--json"}, dir.file("empty"));
    EXPECT_EQ(json.status.code, 0);
    EXPECT_EQ(json.output.rfind("{\n  \"ports\": [],\n", 0), 0u) << json.output;
}

}  // namespace
}  // namespace penspool::e2e
