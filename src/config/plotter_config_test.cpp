#include "config/plotter_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"
#include "testing/settings_check.h"

namespace penspool {
namespace {

// The settings of the send that reads the file.
PlotSettings active;

namespace fs = std::filesystem;

// A configuration file and how it changes the defaults (null: not at all).
struct LineCase {
    const char* name;
    std::string contents;
    std::function<void(PlotSettings&)> change;
};

// Each test runs in a fresh temporary current directory with DW_PLTR unset
// and the command-line defaults of a plain run.
class PlotterConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        const char* old = std::getenv(CONFIG_VARIABLE);
        if (old != nullptr)
            savedVariable = old;
        ::unsetenv(CONFIG_VARIABLE);
        ASSERT_FALSE(temp.path.empty());
        dir = temp.path;
        here.emplace(temp.path);

        fill_builtin_defaults(default_settings());
    }
    void TearDown() override {
        here.reset();
        if (savedVariable) {
            ::setenv(CONFIG_VARIABLE, savedVariable->c_str(), 1);
        } else {
            ::unsetenv(CONFIG_VARIABLE);
        }
        reset_program_state();
    }
    fs::path write_file(const fs::path& path, const std::string& contents) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Writes plotter.plt in the current directory and reads it.
    const PlotSettings& read_config(const std::string& contents) {
        write_file(dir / "plotter.plt", contents);
        read_plotter_config(active);
        return active;
    }
    // The defaults with the path of plotter.plt in the current directory.
    PlotSettings expected_defaults() const {
        PlotSettings expected = default_settings();
        expected.configPath = (dir / "plotter.plt").string();
        return expected;
    }

    // Each file is read silently and again with an observer, which must
    // not change what is applied.
    void expect_cases(const std::vector<LineCase>& cases) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ": [" + c.contents + "]");
            PlotSettings expected = expected_defaults();
            if (c.change)
                c.change(expected);
            expect_same_settings(read_config(c.contents), expected);

            ConfigObserver observer;
            int decisions = 0;
            observer.context = &decisions;
            observer.decided = [](const ConfigDecision&, const PlotSettings&, void* context) {
                ++*static_cast<int*>(context);
            };
            read_plotter_config(active, &observer);
            expect_same_settings(active, expected);
            EXPECT_TRUE(observer.opened);
            EXPECT_GT(decisions, 0) << "every piece gets at least one decision";
        }
    }

    ScopedTempDir temp{"config"};
    std::optional<ScopedCurrentDirectory> here;
    fs::path dir;
    std::optional<std::string> savedVariable;
};

TEST_F(PlotterConfigTest, WorkedExampleYieldsItsRecord) {
    const PlotSettings& active = read_config(
        "; drawing office plotter\n"
        "Model = 7586B\n"
        "COMMUNICATION = (Baud=19200, Parity=Even, DataBits=7)\n"
        "Comm = (StopBits=2, H=1, Delay=50)     ; second line, abbreviated\n"
        "Default_Extension = 'plt'\n");
    PlotSettings expected = expected_defaults();
    expected.model = 4;
    expected.originDirective = 1;
    expected.baudCode = 8;
    expected.baudRate = 19200;
    expected.parity = 2;
    expected.dataBits = 0;
    expected.stopBits = 1;
    expected.handshake = 1;
    expected.modemControl = 0;
    expected.delay = 50;
    expected.defaultExtension = ".PLT";
    expect_same_settings(active, expected);
    EXPECT_EQ(default_settings().model, 0) << "the defaults record is never written";
    EXPECT_EQ(default_settings().configPath.view(), "");
}

TEST_F(PlotterConfigTest, SectionsAndModels) {
    const std::vector<LineCase> cases = {
        {"comments and empty lines only", "; one\n\n   \t\n;two\r\n", nullptr},
        {"unique abbreviation of a model", "MODEL=7475\n",
         [](PlotSettings& s) {
             s.model = 1;
             s.originDirective = 1;
         }},
        {"ambiguous although both codes are 10", "MODEL=DMP5\n",
         [](PlotSettings& s) { s.model = -2; }},
        {"unknown model", "MODEL=XYZ\n", [](PlotSettings& s) { s.model = -1; }},
        {"model missing", "MODEL\n", [](PlotSettings& s) { s.model = -2; }},
        {"model without the directive", "MODEL=POSTSCRIPT\n",
         [](PlotSettings& s) { s.model = 40; }},
        {"the file never clears the directive", "MODEL=7586B\nMODEL=POSTSCRIPT\n",
         [](PlotSettings& s) {
             s.model = 40;
             s.originDirective = 1;
         }},
        {"last directive model", "MODEL=7596B\n",
         [](PlotSettings& s) {
             s.model = 9;
             s.originDirective = 1;
         }},
        {"HP-GL/2 models take the directive", "MODEL=HPLJET3\n",
         [](PlotSettings& s) {
             s.model = 51;
             s.originDirective = 1;
         }},
        {"maker's own language", "model = dmp52\n", [](PlotSettings& s) { s.model = 10; }},
        {"section abbreviated, in lower case", "m=7475a, 7580B\n",
         [](PlotSettings& s) {
             s.model = 1;
             s.originDirective = 1;
         }},
        {"one section per line", "MODEL=APX,COMMUNICATION=(BAUD=1200)\n",
         [](PlotSettings& s) { s.model = 60; }},
        {"words side by side run together", "MODEL=7475A COMM=(BAUD=1200)\n",
         [](PlotSettings& s) { s.model = -1; }},
        {"unknown section ignored", "SPEED=1200\nCOMMS=(BAUD=1200)\n", nullptr},
        {"empty section name ignored", "=7475A\n", nullptr},
        // As a Windows editor saves a file in UTF-8.
        {"byte-order mark before the first line", "\xEF\xBB\xBFMODEL=7475A\n",
         [](PlotSettings& s) {
             s.model = 1;
             s.originDirective = 1;
         }},
    };
    expect_cases(cases);
}

TEST_F(PlotterConfigTest, CommunicationKeys) {
    const std::vector<LineCase> cases = {
        {"a key that is not one stops the line", "COMMUNICATION=(BAUD=4800,SPEED=2,PORT=3)\n",
         [](PlotSettings& s) {
             s.baudCode = 6;
             s.baudRate = 4800;
         }},
        {"ambiguous key applies nothing", "COMMUNICATION=(P=2)\n", nullptr},
        {"parity by abbreviation", "COMMUNICATION=(PA=ODD)\n",
         [](PlotSettings& s) { s.parity = 1; }},
        {"parity names in lower case", "comm=(parity=e)\n", [](PlotSettings& s) { s.parity = 2; }},
        {"parity none", "COMM=(PARITY=ODD)\nCOMM=(PARITY=NONE)\n", nullptr},
        {"unknown parity leaves it and stops the line", "COMM=(PARITY=MARK,BAUD=1200)\n", nullptr},
        {"missing parity is ambiguous and changes nothing", "COMM=(PARITY=ODD)\nCOMM=(PARITY=)\n",
         [](PlotSettings& s) { s.parity = 1; }},
        {"checksum takes no value", "COMMUNICATION=(CHECKSUM=1,BAUD=1200)\n", nullptr},
        {"checksum alone", "COMMUNICATION=(CHECKSUM,BAUD=1200)\n",
         [](PlotSettings& s) {
             s.baudCode = 4;
             s.baudRate = 1200;
         }},
        {"no number after the first equals sign", "COMMUNICATION=(BAUD==1200)\n", nullptr},
        {"blanks never separate", "COMMUNICATION = ( BAUD = 1 200 )\n",
         [](PlotSettings& s) {
             s.baudCode = 4;
             s.baudRate = 1200;
         }},
        {"discarded values are passed over",
         "COMM=(NUMSYNC=5,RECORDSIZE=128,EOL1=13,EOL2=10,BAUD=2400)\n",
         [](PlotSettings& s) {
             s.baudCode = 5;
             s.baudRate = 2400;
         }},
        {"a discarded key without a number stops the line", "COMM=(NUMSYNC=X,BAUD=2400)\n",
         nullptr},
        {"block characters keep the low 8 bits", "COMM=(EOM=266,SYNCVAL=511)\n",
         [](PlotSettings& s) {
             s.eomChar = 10;
             s.syncChar = 255;
         }},
        {"delay above 0", "COMM=(DELAY=50)\n", [](PlotSettings& s) { s.delay = 50; }},
        {"delay 0 and below change nothing", "COMM=(DELAY=50)\nCOMM=(DELAY=0,DELAY=-5)\n",
         [](PlotSettings& s) { s.delay = 50; }},
        {"a later 8 data bits does not undo 7", "COMM=(DATABITS=7)\nCOMM=(DATABITS=8,STOPBITS=1)\n",
         [](PlotSettings& s) { s.dataBits = 0; }},
        {"two stop bits", "COMM=(STOPBITS=2)\n", [](PlotSettings& s) { s.stopBits = 1; }},
        {"buffer query needs no modem lines", "COMM=(HANDSHAKE=3)\n",
         [](PlotSettings& s) {
             s.handshake = 3;
             s.modemControl = 0;
         }},
        {"handshakes past buffer query change nothing", "COMM=(HANDSHAKE=4,HANDSHAKE=-1)\n",
         nullptr},
        {"ACK/NAK handshake", "COMM=(HANDSHAKE=2)\n",
         [](PlotSettings& s) {
             s.handshake = 2;
             s.ackNak = 1;
         }},
        {"XON/XOFF then CTS/RTS keeps modem control off", "COMM=(H=1,H=0)\n",
         [](PlotSettings& s) { s.modemControl = 0; }},
        {"port is 1-based in the file", "COMM=(PORT=3)\n", [](PlotSettings& s) { s.port = 2; }},
        {"port 0 is not range-checked here", "COMM=(PORT=0)\n",
         [](PlotSettings& s) { s.port = -1; }},
        {"keys before a bad key stay applied", "COMM=(PORT=4,DELAY=7,XYZ,STOPBITS=2)\n",
         [](PlotSettings& s) {
             s.port = 3;
             s.delay = 7;
         }},
    };
    expect_cases(cases);
}

TEST_F(PlotterConfigTest, PenStallsAndSpeeds) {
    const std::vector<LineCase> cases = {
        {"pen stalls", "PENS=2\n", [](PlotSettings& s) { s.penStalls = 2; }},
        {"every speed, abbreviated", "S=(D=38.1,U=50,A=2.55,L=40,C=1500)\n",
         [](PlotSettings& s) {
             s.downSpeedTenths = 381;
             s.upSpeedTenths = 500;
             s.accelerationTenths = 25;
             s.liftMilliseconds = 40;
             s.penChangeMilliseconds = 1500;
         }},
        {"no positive number keeps the model's figures", "PENS=0\nPENS=x\nSPEED=(DOWN=-3,UP=0)\n",
         nullptr},
        {"a fraction of a millisecond or of a stall is refused", "PENS=2.5\nSPEED=(LIFT=2.5)\n",
         nullptr},
        {"an unknown key stops the line", "SPEED=(UP=20,FAST=1,DOWN=9)\n",
         [](PlotSettings& s) { s.upSpeedTenths = 200; }},
        {"later lines win", "PENS=2\nPENS=4\n", [](PlotSettings& s) { s.penStalls = 4; }},
    };
    expect_cases(cases);
}

// The new sections come after the first three, so a file written for them
// reads as it always did: each abbreviation that named one still does.
TEST_F(PlotterConfigTest, EarlierSectionAbbreviationsKeepTheirMeaning) {
    const KeywordEntry earlier[] = {
        {"MODEL", SECTION_MODEL},
        {"COMMUNICATION", SECTION_COMMUNICATION},
        {"DEFAULT_EXTENSION", SECTION_DEFAULT_EXTENSION},
        {"", 0},
    };
    for (const KeywordEntry* entry = earlier; entry->code != 0; ++entry) {
        std::string name = entry->name;
        for (std::size_t length = 1; length <= name.size(); ++length) {
            SCOPED_TRACE(name.substr(0, length));
            std::string before = name.substr(0, length), now = before;
            std::int16_t codeBefore = 0, codeNow = 0;
            char* rest = nullptr;
            std::int16_t resultBefore =
                match_keyword(before.data(), earlier, " =/(:", &codeBefore, &rest);
            std::int16_t resultNow =
                match_keyword(now.data(), SECTION_KEYWORDS, " =/(:", &codeNow, &rest);
            if (resultBefore == KEYWORD_FOUND) {
                EXPECT_EQ(resultNow, KEYWORD_FOUND);
                EXPECT_EQ(codeNow, codeBefore);
            }
        }
    }
}

TEST_F(PlotterConfigTest, BaudValuesPickTheFirstRowThatFits) {
    struct Case {
        const char* value;
        std::int16_t baudCode;
        std::uint16_t baudRate;
    };
    const Case cases[] = {
        {"0", 2, 300},        {"600", 2, 300},      {"1199", 2, 300},    {"1200", 4, 1200},
        {"2399", 4, 1200},    {"2400", 5, 2400},    {"4799", 5, 2400},   {"4800", 6, 4800},
        {"9599", 6, 4800},    {"9600", 7, 9600},    {"19199", 7, 9600},  {"19200", 8, 19200},
        {"38399", 8, 19200},  {"38400", 9, 38400},  {"57599", 9, 38400}, {"57600", 10, 57600},
        {"65535", 10, 57600}, {"115200", 9, 38400}, {"-1", 10, 57600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("BAUD=") + c.value);
        const PlotSettings& active = read_config(std::string("COMM=(BAUD=") + c.value + ")\n");
        EXPECT_EQ(active.baudCode, c.baudCode);
        EXPECT_EQ(active.baudRate, c.baudRate);
    }
}

TEST_F(PlotterConfigTest, DefaultExtension) {
    const std::vector<LineCase> cases = {
        {"doubled quote is one quote", "DEFAULT_EXTENSION='A''B'\n",
         [](PlotSettings& s) { s.defaultExtension = ".A'B"; }},
        {"first character is taken as the quote", "DEFAULT_EXTENSION=PLT\n",
         [](PlotSettings& s) { s.defaultExtension = ".LT"; }},
        {"no closing quote", "DEFAULT_EXTENSION='PLT\n",
         [](PlotSettings& s) { s.defaultExtension = ".PLT"; }},
        {"upper-cased, rest of line ignored", "d = 'dxf' , 'X'\n",
         [](PlotSettings& s) { s.defaultExtension = ".DXF"; }},
        {"longer text cut at 8 characters", "DEFAULT_EXTENSION='ABCDEFGHIJKL'\n",
         [](PlotSettings& s) { s.defaultExtension = ".ABCDEFGH"; }},
        {"nothing after the quote", "DEFAULT_EXTENSION='\n",
         [](PlotSettings& s) { s.defaultExtension = "."; }},
        {"nothing after the separators", "DEFAULT_EXTENSION==\n",
         [](PlotSettings& s) { s.defaultExtension = "."; }},
        {"comment cuts inside quotes", "DEFAULT_EXTENSION='A;B'\n",
         [](PlotSettings& s) { s.defaultExtension = ".A"; }},
    };
    expect_cases(cases);
}

TEST_F(PlotterConfigTest, LongLineIsReadAsPiecesOf99Characters) {
    std::string first = "MODEL=7475A;";
    first.resize(99, 'x');
    std::string second = "DEFAULT_EXTENSION='PLT'";
    second.resize(51, ' ');
    const PlotSettings& active = read_config(first + second + "\n");
    EXPECT_EQ(active.model, 1);
    EXPECT_EQ(active.defaultExtension.view(), ".PLT") << "the piece after 99 characters is a line";
}

TEST_F(PlotterConfigTest, HostileContentsStayInBounds) {
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37) % 256);
    std::string contents = "DEFAULT_EXTENSION='" + std::string(500, 'Q') + "'\n" + "COMM=(" +
                           std::string(300, '9') + ")\n" + "COMM=(BAUD=" + std::string(300, '9') +
                           ")\n" + "MODEL=" + std::string(300, 'A') + "\n" + junk + "\n" +
                           std::string(1000, '=') + "\n";
    const PlotSettings& active = read_config(contents);
    EXPECT_EQ(active.defaultExtension.view(), ".QQQQQQQQ");
    EXPECT_EQ(active.model, -1);
}

TEST_F(PlotterConfigTest, ForcedPortAndHandshakeWin) {
    PlotSettings& d = default_settings();
    d.portForced = 1;
    d.handshakeForced = 1;
    d.handshake = 2;
    d.ackNak = 1;
    const PlotSettings& active = read_config("COMM=(PORT=3,HANDSHAKE=1,HANDSHAKE=0,BAUD=1200)\n");
    PlotSettings expected = expected_defaults();
    expected.baudCode = 4;
    expected.baudRate = 1200;
    expect_same_settings(active, expected);
}

TEST_F(PlotterConfigTest, EveryCallStartsAgainFromTheDefaults) {
    EXPECT_EQ(read_config("MODEL=7475A\nCOMM=(H=1)\n").model, 1);
    active.framesLeft = 5;  // as a transmission leaves it
    PlotSettings expected = expected_defaults();
    expected.baudCode = 4;
    expected.baudRate = 1200;
    expect_same_settings(read_config("COMM=(BAUD=1200)\n"), expected);
}

TEST_F(PlotterConfigTest, WithoutAReadableFileTheDefaultsStandAndPathIsNone) {
    read_plotter_config(active);
    PlotSettings expected = default_settings();
    expected.configPath = "NONE";
    expect_same_settings(active, expected);

    fs::create_directory(dir / "plotter.plt");
    EXPECT_EQ(open_plotter_config(active), nullptr);
    EXPECT_EQ(active.configPath.view(), "NONE") << "a directory does not open";
}

TEST_F(PlotterConfigTest, NoneTextComesFromTheMessageTable) {
    write_file(dir / "messages.rsc", std::string(MSG_NONE - 1, '\n') + "KEINE\n");
    load_messages_from((dir / "messages.rsc").c_str());
    read_plotter_config(active);
    EXPECT_EQ(active.configPath.view(), "KEINE");
}

TEST_F(PlotterConfigTest, FileIsFoundThroughTheVariable) {
    // Paths starting with "@/" lie in a second temporary tree outside the
    // current directory; in the variable's value "@" stands for that tree.
    struct Case {
        const char* name;
        std::string file;      // the configuration file written, or empty
        std::string other;     // a second file written, or empty
        std::string variable;  // value of DW_PLTR, empty for unset
        std::string found;     // expected path, empty for "NONE"
    };
    const std::vector<Case> cases = {
        {"directory entry", "@/cfg/plotter.plt", "", "/nowhere/;@/cfg/", "@/cfg/plotter.plt"},
        {"entry naming a file", "@/cfg/HP.CFG", "", "@/cfg/HP.CFG", "@/cfg/HP.CFG"},
        {"current directory first", "plotter.plt", "@/cfg/plotter.plt", "@/cfg/", "plotter.plt"},
        {"case-insensitive match", "PLOTTER.PLT", "", "", "PLOTTER.PLT"},
        {"unset variable is a literal name", "DW_PLTR.plt", "", "", "DW_PLTR.plt"},
        {"not where the variable points", "@/cfg/plotter.plt", "", "@/elsewhere/", ""},
    };
    const ScopedTempDir other("config-other");
    ASSERT_FALSE(other.path.empty());
    const fs::path otherTree = other.path;
    auto place = [&](const std::string& text) {
        std::string out = text;
        for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + 1)) {
            out.replace(at, 1, otherTree.string());
        }
        return out.rfind('/', 0) == 0 ? fs::path(out) : dir / out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& root : {dir, otherTree}) {
            for (const fs::directory_entry& e : fs::directory_iterator(root)) {
                fs::remove_all(e.path());
            }
        }
        write_file(place(c.file), "MODEL=7475A\n");
        if (!c.other.empty())
            write_file(place(c.other), "MODEL=XYZ\n");
        if (c.variable.empty()) {
            ::unsetenv(CONFIG_VARIABLE);
        } else {
            ::setenv(CONFIG_VARIABLE, place(c.variable).c_str(), 1);
        }
        read_plotter_config(active);
        if (c.found.empty()) {
            EXPECT_EQ(active.configPath.view(), "NONE");
            EXPECT_EQ(active.model, 0);
        } else {
            EXPECT_EQ(active.configPath.view(), place(c.found).string());
            EXPECT_EQ(active.model, 1);
        }
    }
}

}  // namespace
}  // namespace penspool
