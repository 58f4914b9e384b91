// penspool --list-ports as a user and a script run it: on a small fake
// machine given by PENSPOOL_SYSROOT, it prints the ports and ends with
// status 0 without sending anything, and its JSON is read by a real parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/fake_machine.h"
#include "harness/terminal.h"

namespace penspool::e2e {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory with a fake machine tree, a drawing and an empty file
// in the place of COM2. run() starts the real binary there without a terminal and hands back its
// exit status and both streams, which the tests compare as text or pass on to Python.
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
        // nullopt removes a variable the harness may have inherited, so a developer's own COM1 or
        // option settings cannot change the listing.
        command.environment = {{"PENSPOOL_SYSROOT", root},
                               {"PENSPOOL_COM1", std::nullopt},
                               {"PENSPOOL_COM2", com2},
                               {"PENSPOOL_OPT", std::nullopt}};
        // Lets a test name drawing.plt by its bare file name.
        command.workingDirectory = dir.path;
        return run_without_terminal(command);
    }

    // Must stay the first member: the initialisers of machine and com2 call dir.file(), and
    // members are initialised in declaration order.
    TempDir dir;
    std::string machine = dir.file("machine");
    std::string com2 = dir.file("com2");  // a plain file: a send would fail on it
};

TEST_F(ListPortsTest, PrintsThePortsAndSendsNothing) {
    PlainRun listed = run({"--list-ports", "drawing.plt"}, machine);
    EXPECT_TRUE(listed.status.exited);
    EXPECT_EQ(listed.status.code, 0) << listed.output << listed.errors;
    EXPECT_EQ(listed.errors, "");
    // Matches the whole row up to its newline, so a change in column spacing fails here too.
    EXPECT_NE(listed.output.find("/dev/ttyACM0  -    no      cdc_acm  2341:0043  Plotter Bridge  -"
                                 "       /dev/serial/by-id/usb-Plotter_Bridge-if00\n"),
              std::string::npos)
        << listed.output;
    EXPECT_EQ(listed.output.find("ttyS1"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("COM2 (PENSPOOL_COM2=" + com2 + ") is not a serial port"),
              std::string::npos)
        << listed.output;
    // A drawing was named on the command line, yet the file still holds the empty content the
    // constructor gave it.
    EXPECT_EQ(read_file(com2), "");
}

TEST_F(ListPortsTest, JsonIsReadByAJsonParser) {
    const std::string json = dir.file("ports.json");
    PlainRun listed = run({"--list-ports", "--json"}, machine);
    EXPECT_EQ(listed.status.code, 0) << listed.errors;
    // Fatal, because the parser below has nothing to read without this file.
    ASSERT_TRUE(write_file(json, listed.output));

    Command command;
    // With -c, the argument after the script is sys.argv[1], here the JSON path. Malformed JSON or
    // a missing key raises an exception, which gives a non-zero status.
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
    // Python prints JSON null as None: COM1 has no variable because run() removed it, while COM2
    // names its variable but has no port.
    EXPECT_EQ(parsed.output,
              "/dev/ttyACM0 2341 ['/dev/serial/by-id/usb-Plotter_Bridge-if00'] False []\n"
              "1 None None\n"
              "2 PENSPOOL_COM2 None\n");
}

TEST_F(ListPortsTest, NothingFoundIsSaidAndStillSucceeds) {
    PlainRun table = run({"--list-ports"}, dir.file("empty"));
    EXPECT_EQ(table.status.code, 0);
    // rfind with position 0 can match only at the start, so this checks the prefix and lets
    // further lines follow.
    EXPECT_EQ(table.output.rfind("No serial ports found.\n", 0), 0u) << table.output;
    PlainRun json = run({"--list-ports", "--json"}, dir.file("empty"));
    EXPECT_EQ(json.status.code, 0);
    EXPECT_EQ(json.output.rfind("{\n  \"ports\": [],\n", 0), 0u) << json.output;
}

}  // namespace
}  // namespace penspool::e2e
