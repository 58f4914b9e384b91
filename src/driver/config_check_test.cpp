#include "driver/config_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/plotter_config.h"
#include "core/settings.h"
#include "driver/command_line.h"
#include "driver/plot_queue.h"
#include "support/process_exit.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"
#include "testing/standard_input.h"

namespace penspool {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The part of a report between two lines that start with `from` and `to`
// (both left out); the whole rest when `to` is not found.
std::string section(const std::string& report, const std::string& from, const std::string& to) {
    std::size_t start = report.find(from);
    if (start == std::string::npos)
        return "<no line starting " + from + ">";
    start = report.find('\n', start) + 1;
    std::size_t end = report.find("\n" + to, start - 1);
    return report.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

std::string last_line(const std::string& report) {
    std::size_t end = report.size() - 1;
    return report.substr(report.rfind('\n', end - 1) + 1);
}

// Each test runs in a fresh temporary current directory with DW_PLTR unset;
// "{dir}" in expected texts stands for it, "{other}" for a second tree.
class ConfigCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        ASSERT_FALSE(dirTemp.path.empty());
        ASSERT_FALSE(otherTemp.path.empty());
        dir = dirTemp.path;
        other = otherTemp.path;
        here.emplace(dirTemp.path);
        previousEnd = set_process_end_handler(throw_process_ended);
    }
    void TearDown() override {
        set_process_end_handler(previousEnd);
        here.reset();
        reset_program_state();
    }
    std::string expand(const std::string& text) const {
        return replace_all(replace_all(text, "{dir}", dir.string()), "{other}", other.string());
    }
    static void write_file(const fs::path& path, const std::string& contents) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    // The defaults as the command line builds them from `switches`, with a
    // plot file named so that nothing is asked.
    static void parse_switches(std::vector<std::string> words) {
        words.insert(words.begin(), "penspool");
        words.push_back("drawing");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        parse_command_line(static_cast<std::int16_t>(words.size()), argv.data());
    }
    // Writes plotter.plt, reads the defaults from `switches` and checks.
    int check(const std::string& contents, const std::vector<std::string>& switches = {}) {
        write_file(dir / "plotter.plt", contents);
        reset_plot_queue();
        parse_switches(switches);
        return check_plotter_config(report);
    }

    ScopedTempDir dirTemp{"check"};
    ScopedTempDir otherTemp{"check-other"};
    std::optional<ScopedCurrentDirectory> here;
    fs::path dir;
    fs::path other;
    ScopedVariable variable{CONFIG_VARIABLE, std::nullopt};
    ProcessEndHandler previousEnd = nullptr;
    std::string report;
};

TEST_F(ConfigCheckTest, WorkedExampleReportsEveryFieldAndTheScreenLines) {
    EXPECT_EQ(check("; drawing office plotter\n"
                    "Model = 7586B\n"
                    "COMMUNICATION = (Baud=19200, Parity=Even, DataBits=7)\n"
                    "Comm = (StopBits=2, H=1, Delay=50)     ; second line, abbreviated\n"
                    "Default_Extension = 'plt'\n"),
              CHECK_ALL_APPLIED);
    EXPECT_EQ(report,
              expand("Looked for the plotter configuration file in this order:\n"
                     "  {dir}/plotter.plt (the current directory): found\n"
                     "Reading {dir}/plotter.plt:\n"
                     "line 1 (comment only): ; drawing office plotter\n"
                     "line 2: Model = 7586B\n"
                     "    MODEL=7586B -> model 4, originDirective 1\n"
                     "line 3: COMMUNICATION = (Baud=19200, Parity=Even, DataBits=7)\n"
                     "    BAUD=19200 -> baudRate 19200 (code 8)\n"
                     "    PARITY=EVEN -> parity 2 (EVEN)\n"
                     "    DATABITS=7 -> dataBits 0 (7 data bits)\n"
                     "line 4: Comm = (StopBits=2, H=1, Delay=50)     ; second line, abbreviated\n"
                     "    STOPBITS=2 -> stopBits 1 (2 stop bits)\n"
                     "    HANDSHAKE=1 -> handshake 1 (XOFF/XON), ackNak 0, modemControl 0\n"
                     "    DELAY=50 -> delay 50\n"
                     "line 5: Default_Extension = 'plt'\n"
                     "    DEFAULT_EXTENSION -> defaultExtension .PLT\n"
                     "The status screen will show:\n"
                     "  Plotter configuration file : [{dir}/plotter.plt]\n"
                     "  Port=COM2:, Baud=19200, Parity=EVEN, Databits=7, Stopbits=2\n"
                     "  Handshake=XOFF/XON, No Modem Controls, Delay=50\n"
                     "Every line applied.\n"));
}

// Each file with the lines the check prints for it, the closing line and
// the status.
TEST_F(ConfigCheckTest, EachLineTellsWhatItSetOrWhyNot) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::string file;
        std::string lines;
        std::string summary;
    };
    const std::string longComment = "MODEL=7475A ;" + std::string(86, 'x') + "BAUD=1200";
    const std::vector<Case> cases = {
        {"comments and blank lines only",
         {},
         "; one\n\n   \t\n;two\r\n",
         "line 1 (comment only): ; one\n"
         "line 2 (blank)\n"
         "line 3 (blank)\n"
         "line 4 (comment only): ;two\n",
         "Every line applied."},
        {"model names",
         {},
         "MODEL=DMP5\nMODEL=XYZ\nMODEL\nMODEL=POSTSCRIPT\nm=7475, 7580B\n",
         "line 1: MODEL=DMP5\n"
         "    MODEL=DMP5: could be DMP52 or DMP56; model -2, originDirective 0\n"
         "line 2: MODEL=XYZ\n"
         "    MODEL=XYZ: not a model (one of 7475A, 7580B, 7585B, 7586B, 7550A, 7470A, 7440A, "
         "7595B, 7596B, DMP52, DMP56, CAL960, CAL907, CAL906, POSTSCRIPT, LASERWRITER, HPGL2, "
         "HPLJET3 or APX); model -1, originDirective 0\n"
         "line 3: MODEL\n"
         "    MODEL: no model named; model -2, originDirective 0\n"
         "line 4: MODEL=POSTSCRIPT\n"
         "    MODEL=POSTSCRIPT -> model 40, originDirective 0\n"
         "line 5: m=7475, 7580B\n"
         "    MODEL=7475 -> model 1 (7475A), originDirective 1\n"
         "    the rest of the line is not read: 7580B\n",
         "Not applied as written: lines 1, 2, 3, 5."},
        {"a later model keeps the directive",
         {},
         "MODEL=7586B\nMODEL=POSTSCRIPT\n",
         "line 1: MODEL=7586B\n"
         "    MODEL=7586B -> model 4, originDirective 1\n"
         "line 2: MODEL=POSTSCRIPT\n"
         "    MODEL=POSTSCRIPT -> model 40, originDirective 1: an earlier MODEL set it, and it "
         "is never cleared\n",
         "Not applied as written: line 2."},
        {"sections",
         {},
         "Rate=1200\n=7475A\nMODEL=APX,COMMUNICATION=(BAUD=1200)\nCOMMUNICATION\n",
         "line 1: Rate=1200\n"
         "    RATE: not a section (one of MODEL, COMMUNICATION, DEFAULT_EXTENSION, PENS or SPEED); "
         "the line "
         "is not applied\n"
         "line 2: =7475A\n"
         "    7475A: not a section (one of MODEL, COMMUNICATION, DEFAULT_EXTENSION, PENS or "
         "SPEED); "
         "the line "
         "is not applied\n"
         "line 3: MODEL=APX,COMMUNICATION=(BAUD=1200)\n"
         "    MODEL=APX -> model 60, originDirective 0\n"
         "    the rest of the line is not read: COMMUNICATION=(BAUD=1200)\n"
         "line 4: COMMUNICATION\n"
         "    COMMUNICATION: no keys, nothing to apply\n",
         "Not applied as written: lines 1, 2, 3, 4."},
        {"keys that stop the line",
         {},
         "COMMUNICATION=(BAUD=9600,SPEED=2,PORT=3)\nCOMMUNICATION=(P=2)\n"
         "COMMUNICATION=(PA=ODD)\nCOMMUNICATION=(CHECKSUM=1,BAUD=1200)\n"
         "COMMUNICATION=(BAUD==9600)\nCOMM=(PARITY=MARK,BAUD=1200)\nCOMM=(,)\n",
         "line 1: COMMUNICATION=(BAUD=9600,SPEED=2,PORT=3)\n"
         "    BAUD=9600 -> baudRate 9600 (code 7)\n"
         "    SPEED: not a communication key (nearest: SYNCVAL or STOPBITS); the rest of the "
         "line is not read: SPEED=2,PORT=3)\n"
         "line 2: COMMUNICATION=(P=2)\n"
         "    P: could be PORT or PARITY; the rest of the line is not read: P=2)\n"
         "line 3: COMMUNICATION=(PA=ODD)\n"
         "    PARITY=ODD -> parity 1 (ODD)\n"
         "line 4: COMMUNICATION=(CHECKSUM=1,BAUD=1200)\n"
         "    CHECKSUM: read, not used (it takes no value)\n"
         "    1: not a communication key (a value where a key should be); the rest of the "
         "line is not read: 1,BAUD=1200)\n"
         "line 5: COMMUNICATION=(BAUD==9600)\n"
         "    BAUD: no number at \"=9600)\"; the setting stays baudRate 9600 (code 7)\n"
         "    9600: not a communication key (a value where a key should be); the rest of the "
         "line is not read: 9600)\n"
         "line 6: COMM=(PARITY=MARK,BAUD=1200)\n"
         "    PARITY=MARK: not a parity (one of NONE, ODD or EVEN); the setting stays parity 1 "
         "(ODD), and MARK is tried as the next key\n"
         "    MARK: not a communication key; the rest of the line is not read: "
         "MARK,BAUD=1200)\n"
         "line 7: COMM=(,)\n"
         "    a key is missing; the rest of the line is not read: ,)\n",
         "Not applied as written: lines 1, 2, 4, 5, 6, 7."},
        {"values read otherwise than written",
         {},
         "COMM=(BAUD=600,BAUD=57600,BAUD=65535,BAUD=115200)\nCOMM=(EOM=259,DELAY=12.5)\n",
         "line 1: COMM=(BAUD=600,BAUD=57600,BAUD=65535,BAUD=115200)\n"
         "    BAUD=600 -> baudRate 300 (code 2): 600 is not one of the rates 300, 1200, 2400, "
         "4800, 9600, 19200, 38400 and 57600\n"
         "    BAUD=57600 -> baudRate 57600 (code 10)\n"
         "    BAUD=65535 -> baudRate 57600 (code 10): 65535 is not one of the rates 300, 1200, "
         "2400, 4800, 9600, 19200, 38400 and 57600\n"
         "    BAUD=115200 -> baudRate 38400 (code 9): 115200 is read as 49664; 49664 is not one "
         "of the rates 300, 1200, 2400, 4800, 9600, 19200, 38400 and 57600\n"
         "line 2: COMM=(EOM=259,DELAY=12.5)\n"
         "    EOM=259 -> eomChar 3: only the low 8 bits are kept\n"
         "    DELAY=12.5 -> delay 12: 12.5 is read as 12\n",
         "Not applied as written: lines 1, 2."},
        {"values that change nothing where the setting is already so",
         {},
         "COMM=(DATABITS=8,STOPBITS=1,DELAY=0,NUMSYNC=5,EOL2=10)\n",
         "line 1: COMM=(DATABITS=8,STOPBITS=1,DELAY=0,NUMSYNC=5,EOL2=10)\n"
         "    DATABITS=8 -> dataBits 1 (8 data bits), as it already was\n"
         "    STOPBITS=1 -> stopBits 0 (1 stop bit), as it already was\n"
         "    DELAY=0 -> delay 0, as it already was\n"
         "    NUMSYNC=5: read, not used\n"
         "    EOL2=10: read, not used\n",
         "Every line applied."},
        {"values that change nothing where the setting differs",
         {"/DELAY=25"},
         "COMM=(DATABITS=7)\nCOMM=(DATABITS=8,HANDSHAKE=4,DELAY=0)\n",
         "line 1: COMM=(DATABITS=7)\n"
         "    DATABITS=7 -> dataBits 0 (7 data bits)\n"
         "line 2: COMM=(DATABITS=8,HANDSHAKE=4,DELAY=0)\n"
         "    DATABITS=8 changes nothing (only 7 does); the setting stays dataBits 0 (7 data "
         "bits)\n"
         "    HANDSHAKE=4 changes nothing (only 0, 1, 2 and 3 do); the setting stays handshake 0 "
         "(Direct Control (CTS/RTS)), ackNak 0, modemControl 1\n"
         "    DELAY=0 changes nothing (only a value above 0 does); the setting stays delay 25\n",
         "Not applied as written: line 2."},
        {"buffer query",
         {},
         "COMM=(HANDSHAKE=3)\n",
         "line 1: COMM=(HANDSHAKE=3)\n"
         "    HANDSHAKE=3 -> handshake 3 (Buffer query), ackNak 0, modemControl 0\n",
         "Every line applied."},
        {"switches win over the file",
         {"/PORT=1", "/ACKNAK"},
         "COMM=(PORT=3,HANDSHAKE=1,BAUD=1200)\n",
         "line 1: COMM=(PORT=3,HANDSHAKE=1,BAUD=1200)\n"
         "    PORT=3 is not used: the command line chose the port; port 0 (COM1)\n"
         "    HANDSHAKE=1 is not used: /ACKNAK on the command line chose the handshake; "
         "handshake 2 (ACK/NAK), ackNak 1, modemControl 1\n"
         "    BAUD=1200 -> baudRate 1200 (code 4)\n",
         "Not applied as written: line 1."},
        {"extensions",
         {},
         "DEFAULT_EXTENSION='A''B'\nDEFAULT_EXTENSION=PLT\nDEFAULT_EXTENSION='plt\n"
         "DEFAULT_EXTENSION='ABCDEFGHIJKL'\nd = 'dxf' , 'X'\nDEFAULT_EXTENSION=\n",
         "line 1: DEFAULT_EXTENSION='A''B'\n"
         "    DEFAULT_EXTENSION -> defaultExtension .A'B\n"
         "line 2: DEFAULT_EXTENSION=PLT\n"
         "    DEFAULT_EXTENSION: P is taken as the opening quote\n"
         "    DEFAULT_EXTENSION -> defaultExtension .LT\n"
         "    no closing quote: the extension runs to the end of the line (a \";\" starts a "
         "comment, even between quotes)\n"
         "line 3: DEFAULT_EXTENSION='plt\n"
         "    DEFAULT_EXTENSION -> defaultExtension .PLT\n"
         "    no closing quote: the extension runs to the end of the line (a \";\" starts a "
         "comment, even between quotes)\n"
         "line 4: DEFAULT_EXTENSION='ABCDEFGHIJKL'\n"
         "    DEFAULT_EXTENSION -> defaultExtension .ABCDEFGH: ABCDEFGHIJKL is longer than 8 "
         "characters\n"
         "line 5: d = 'dxf' , 'X'\n"
         "    DEFAULT_EXTENSION -> defaultExtension .DXF\n"
         "    the rest of the line is not read: ,'X'\n"
         "line 6: DEFAULT_EXTENSION=\n"
         "    DEFAULT_EXTENSION: nothing follows; defaultExtension .\n",
         "Not applied as written: lines 2, 3, 4, 5, 6."},
        {"pen stalls and speeds",
         {},
         "PENS=2\nSPEED=(DOWN=38.1, UP=50, ACC=2.5, LIFT=40, CHANGE=1500)\nPENS=0\n"
         "SPEED=(LIFT=2.5,DOWNN=3)\n",
         "line 1: PENS=2\n"
         "    PENS=2 -> penStalls 2 (pens 1 to 2 start in stalls of their own)\n"
         "line 2: SPEED=(DOWN=38.1, UP=50, ACC=2.5, LIFT=40, CHANGE=1500)\n"
         "    SPEED DOWN=38.1 -> downSpeedTenths 381 (38.1 cm/s pen down)\n"
         "    SPEED UP=50 -> upSpeedTenths 500 (50.0 cm/s pen up)\n"
         "    SPEED ACCELERATION=2.5 -> accelerationTenths 25 (2.5 g)\n"
         "    SPEED LIFT=40 -> liftMilliseconds 40 (each lift and drop of the pen)\n"
         "    SPEED CHANGE=1500 -> penChangeMilliseconds 1500 (each change of pen)\n"
         "line 3: PENS=0\n"
         "    PENS: no positive number at \"0\"; the model's own figure stands\n"
         "line 4: SPEED=(LIFT=2.5,DOWNN=3)\n"
         "    SPEED LIFT: no positive number at \"2.5,DOWNN=3)\"; the model's own figure stands\n"
         "    DOWNN: not a SPEED key (nearest: DOWN); the rest of the line is not read: DOWNN=3)\n",
         "Not applied as written: lines 3, 4."},
        {"a long line is read in pieces of 99 characters",
         {},
         longComment + "\nMODEL=APX\n",
         "line 1: " + longComment.substr(0, 99) +
             "\n"
             "    MODEL=7475A -> model 1, originDirective 1\n"
             "line 1, from character 100 (a line is read in pieces of 99 characters): " +
             longComment.substr(99) +
             "\n"
             "    BAUD: not a section (one of MODEL, COMMUNICATION, DEFAULT_EXTENSION, PENS or "
             "SPEED); "
             "the line is not applied\n"
             "line 2: MODEL=APX\n"
             "    MODEL=APX -> model 60, originDirective 1: an earlier MODEL set it, and it is "
             "never cleared\n",
         "Not applied as written: lines 1, 2."},
        {"control characters are not passed on",
         {},
         "MODEL=7475A\x1b]0;x\x07\n",
         "line 1: MODEL=7475A?]0;x?\n"
         "    MODEL=7475A?]0: not a model (nearest: 7475A); model -1, originDirective 0\n",
         "Not applied as written: line 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = check(c.file, c.switches);
        EXPECT_EQ(section(report, "Reading ", "The status screen will show:"), c.lines);
        EXPECT_EQ(last_line(report), c.summary + "\n");
        EXPECT_EQ(status,
                  c.summary == "Every line applied." ? CHECK_ALL_APPLIED : CHECK_NOT_APPLIED);
    }
}

TEST_F(ConfigCheckTest, ALongListOfLinesNotAppliedIsCutShort) {
    std::string file;
    for (int i = 0; i < 25; ++i) file += "X\n";
    EXPECT_EQ(check(file), CHECK_NOT_APPLIED);
    EXPECT_EQ(
        last_line(report),
        "Not applied as written: lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
        "17, 18, 19, 20 and 5 more.\n");
}

TEST_F(ConfigCheckTest, EveryPlaceTriedIsListedInOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> variable;  ///< DW_PLTR
        std::string file;                     ///< made with one MODEL line, or a directory
        bool fileIsDirectory;
        std::string places;
        int status;
    };
    const std::vector<Case> cases = {
        {"no file, no variable", std::nullopt, "", false,
         "  {dir}/plotter.plt (the current directory): not there\n"
         "  {dir}/DW_PLTR.plt (DW_PLTR has no value, so its name is the file name): not there\n"
         "No configuration file found: the switches and the built-in settings stand.\n",
         CHECK_ALL_APPLIED},
        {"entries of the variable, one naming a directory", "{other}/nowhere.plt;{other}/cfg",
         "{other}/cfg/plotter.plt", false,
         "  {dir}/plotter.plt (the current directory): not there\n"
         "  {other}/nowhere.plt (DW_PLTR entry \"{other}/nowhere.plt\", no directory: its last "
         "part names the file): not there\n"
         "  {other}/cfg/plotter.plt (DW_PLTR entry \"{other}/cfg\", a directory): found\n"
         "Reading {other}/cfg/plotter.plt:\n"
         "line 1: MODEL=7475A\n"
         "    MODEL=7475A -> model 1, originDirective 1\n",
         CHECK_ALL_APPLIED},
        {"an entry ending in a separator", "{other}/cfg/", "{other}/cfg/plotter.plt", false,
         "  {dir}/plotter.plt (the current directory): not there\n"
         "  {other}/cfg/plotter.plt (DW_PLTR entry \"{other}/cfg/\"): found\n"
         "Reading {other}/cfg/plotter.plt:\n"
         "line 1: MODEL=7475A\n"
         "    MODEL=7475A -> model 1, originDirective 1\n",
         CHECK_ALL_APPLIED},
        {"found but not readable", std::nullopt, "{dir}/plotter.plt", true,
         "  {dir}/plotter.plt (the current directory): found\n"
         "{dir}/plotter.plt cannot be read as a file: the switches and the built-in settings "
         "stand.\n",
         CHECK_NOT_APPLIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& root : {dir, other}) {
            for (const fs::directory_entry& e : fs::directory_iterator(root)) {
                fs::remove_all(e.path());
            }
        }
        if (c.fileIsDirectory) {
            fs::create_directories(expand(c.file));
        } else if (!c.file.empty()) {
            write_file(expand(c.file), "MODEL=7475A\n");
        }
        variable.apply(c.variable ? std::optional<std::string>(expand(*c.variable)) : std::nullopt);
        reset_plot_queue();
        parse_switches({});
        EXPECT_EQ(check_plotter_config(report), c.status);
        EXPECT_EQ(section(report, "Looked for", "The status screen will show:"), expand(c.places));
        bool read = c.places.find("Reading") != std::string::npos;
        EXPECT_NE(report.find(read ? expand("  Plotter configuration file : [{other}/cfg/")
                                   : "  Plotter configuration file : [NONE]\n"),
                  std::string::npos)
            << report;
    }
}

// Switches before and after --check-config count, nothing is asked although
// no plot file is named, and the status tells that a line was overruled.
TEST_F(ConfigCheckTest, TheSwitchChecksAfterEveryOtherSwitchAndAsksNothing) {
    write_file(dir / "plotter.plt", "COMM=(PORT=2,BAUD=2400)\n");
    std::vector<std::string> words = {"penspool", "/ACKNAK", "--check-config", "/PORT=1"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ScopedStandardInput in("never.plt\n");
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        parse_command_line(static_cast<std::int16_t>(words.size()), argv.data());
    } catch (const ProcessEnded& e) {
        status = e.status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, CHECK_NOT_APPLIED);
    EXPECT_NE(out.find("    PORT=2 is not used: the command line chose the port; port 0 (COM1)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  Port=COM1:, Baud=2400, Parity=NONE, Databits=8, Stopbits=1\n"
                       "  Handshake=ACK/NAK\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Enter plotfile name"), std::string::npos);
    EXPECT_EQ(plot_queue().queueCount, 0);
}

}  // namespace
}  // namespace penspool
