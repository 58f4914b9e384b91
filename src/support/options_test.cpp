#include "support/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/process_exit.h"
#include "testing/program_state.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

namespace fs = std::filesystem;

constexpr const char* VARIABLE = "PENSPOOL_OPT";

struct Outcome {
    std::vector<std::string> words;
    int status = -1;  ///< exit status, -1 when the expansion returned
    std::string errors;
};

class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        previousHandler = set_process_end_handler(throw_process_ended);
        const char* old = std::getenv(VARIABLE);
        if (old != nullptr)
            savedVariable = old;
        ::unsetenv(VARIABLE);
        ASSERT_FALSE(temp.path.empty());
        dir = temp.path;
    }
    void TearDown() override {
        set_process_end_handler(previousHandler);
        if (savedVariable) {
            ::setenv(VARIABLE, savedVariable->c_str(), 1);
        } else {
            ::unsetenv(VARIABLE);
        }
        reset_program_state();
    }
    std::string write_file(const std::string& name, const std::string& contents) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    static void set_variable(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(VARIABLE, value->c_str(), 1);
        } else {
            ::unsetenv(VARIABLE);
        }
    }
    // Expands "prog" followed by `arguments`; an exit is caught and reported.
    static Outcome expand(const std::vector<std::string>& arguments,
                          const char* variable = VARIABLE) {
        static std::vector<std::vector<std::string>> kept;  // argv outlives the vector
        kept.push_back({"prog"});
        kept.back().insert(kept.back().end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : kept.back()) argv.push_back(a.data());
        argv.push_back(nullptr);

        Outcome outcome;
        std::int16_t count = -1;
        ::testing::internal::CaptureStderr();
        try {
            char** result =
                expand_options(variable, static_cast<int>(argv.size() - 1), argv.data(), &count);
            EXPECT_EQ(result[count], nullptr);
            EXPECT_NE(result[count + 1], nullptr);
            for (int i = 0; i < count; ++i) outcome.words.emplace_back(result[i]);
        } catch (const ProcessEnded& ended) {
            outcome.status = ended.status;
        }
        outcome.errors = ::testing::internal::GetCapturedStderr();
        return outcome;
    }
    using Words = std::vector<std::string>;

    ProcessEndHandler previousHandler = nullptr;
    std::optional<std::string> savedVariable;
    ScopedTempDir temp{"options"};
    fs::path dir;
};

TEST_F(OptionsTest, VariableValueIsSplitIntoWords) {
    struct Case {
        const char* label;
        std::string value;
        Words words;
    };
    const std::vector<Case> cases = {
        {"blank runs separate", "  a  b   c  ", {"a", "b", "c"}},
        {"every whitespace separates", "a\tb\vc\fd\re\nf", {"a", "b", "c", "d", "e", "f"}},
        {"high bytes are not whitespace",
         "a\xa0"
         "b",
         {"a\xa0"
          "b"}},
        {"quotes group blanks and go", "\"my plot\" x", {"my plot", "x"}},
        {"quotes inside a word", "x\"y z\"w", {"xy zw"}},
        {"unclosed quote runs to the end", "\"a b", {"a b"}},
        {"backslash-quote is a literal quote", "say \\\"hi\\\"", {"say", "\"hi\""}},
        {"backslash before another character stays", "a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"second of two quotes stays", "\"\"x", {"\"x"}},
        {"second of two quotes opens nothing", "a \"\" b", {"a", "\" b"}},
        {"line feed ends the word and closes the quote", "\"a\nb c", {"a", "b", "c"}},
        {"lone quote gives no word", "a \" b", {"a", " b"}},
        {"only blanks", " \t ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        set_variable(c.value);
        Outcome r = expand({});
        Words expected = {"prog"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(r.words, expected);
        EXPECT_EQ(r.status, -1);
    }
}

TEST_F(OptionsTest, VariableWordsStandBeforeTheCommandLine) {
    set_variable("/NOMODEM plot1");
    Outcome r = expand({"/MODEM", "plot2", "my \"quoted\"  arg"});
    EXPECT_EQ(r.words,
              (Words{"prog", "/NOMODEM", "plot1", "/MODEM", "plot2", "my \"quoted\"  arg"}));
}

TEST_F(OptionsTest, MissingOrEmptyVariableLeavesTheCommandLine) {
    struct Case {
        const char* label;
        std::optional<std::string> value;
        const char* variable;
    };
    const Case cases[] = {
        {"not set", std::nullopt, VARIABLE},
        {"empty", "", VARIABLE},
        {"no variable named", "ignored", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        set_variable(c.value);
        Outcome r = expand({"/PORT=1", "drawing"}, c.variable);
        EXPECT_EQ(r.words, (Words{"prog", "/PORT=1", "drawing"}));
        EXPECT_EQ(r.errors, "");
    }
}

TEST_F(OptionsTest, ResponseFilesExpandInPlace) {
    std::string inner = write_file("inner", "i1 i2\n");
    struct Case {
        const char* label;
        std::string contents;
        Words words;
    };
    const std::vector<Case> cases = {
        {"one word a line", "one\ntwo\n", {"one", "two"}},
        {"last line without line feed", "one\ntwo", {"one", "two"}},
        {"quoted words", "\"my plot\" /DELETE\n", {"my plot", "/DELETE"}},
        {"empty lines add nothing", "\n\none\n\n", {"one"}},
        {"nested line", "w1\n@" + inner + "\nw2\n", {"w1", "i1", "i2", "w2"}},
        {"nested word inside a line", "w1 @" + inner + " w2\n", {"w1", "i1", "i2", "w2"}},
        {"nested line at the end", "w1\n@" + inner, {"w1", "i1", "i2"}},
        {"crlf lines", "x y\r\nz\r\n", {"x", "y", "z"}},
        {"carriage return is no part of a quoted word", "\"a b\r\n", {"a b"}},
        {"crlf nested line", "w1\r\n@" + inner + "\r\nw2\r\n", {"w1", "i1", "i2", "w2"}},
        {"byte-order mark before a nested line",
         "\xEF\xBB\xBF@" + inner + "\nw2\n",
         {"i1", "i2", "w2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string list = write_file("list", c.contents);
        Outcome r = expand({"a", "@" + list, "b"});
        Words expected = {"prog", "a"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        expected.push_back("b");
        EXPECT_EQ(r.words, expected);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.status, -1);
    }
}

TEST_F(OptionsTest, VariableMayNameResponseFiles) {
    std::string list = write_file("list", "from-file\n");
    set_variable("v1 @" + list + " v2");
    EXPECT_EQ(expand({"c1"}).words, (Words{"prog", "v1", "from-file", "v2", "c1"}));
}

TEST_F(OptionsTest, LongLinesComeIn599CharacterPieces) {
    std::string list = write_file("list", std::string(1000, 'a') + "\n");
    Outcome r = expand({"@" + list});
    EXPECT_EQ(r.words, (Words{"prog", std::string(599, 'a'), std::string(401, 'a')}));
}

TEST_F(OptionsTest, NestingStopsAtTheFourthFile) {
    std::string self = (dir / "self").string();
    write_file("self", "@" + self + "\n");
    Outcome r = expand({"@" + self});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Response file nest level exceeded (3).\n");

    // Three deep is allowed, also right after an exit left three files open.
    std::string third = write_file("third", "deep\n");
    std::string second = write_file("second", "@" + third + "\n");
    std::string first = write_file("first", "@" + second + "\n");
    r = expand({"@" + first});
    EXPECT_EQ(r.words, (Words{"prog", "deep"}));
    EXPECT_EQ(r.errors, "");
}

TEST_F(OptionsTest, ResponseFileThatCannotBeOpenedEndsTheRun) {
    const std::string missing = (dir / "missing").string();
    struct Case {
        const char* label;
        std::string argument;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"lone at sign", "@", "Can't open response file -> \"@\"\n"},
        {"missing file", "@" + missing, "Can't open response file -> \"@" + missing + "\"\n"},
        {"directory", "@" + dir.string(),
         "Can't open response file -> \"@" + dir.string() + "\"\n"},
        {"name is never a format", "@%s%n%d", "Can't open response file -> \"@%s%n%d\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Outcome r = expand({"first", c.argument, "never"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors, c.message);
    }
    std::string list = write_file("list", "w\n@" + missing + "\n");
    Outcome r = expand({"@" + list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Can't open response file -> \"@" + missing + "\"\n");
}

TEST_F(OptionsTest, TenThousandWordsFit) {
    std::string value;
    for (int i = 0; i < 10000; ++i) value += "w" + std::to_string(i) + " ";
    set_variable(value);
    Outcome r = expand({"last"});
    ASSERT_EQ(r.words.size(), 10002u);
    EXPECT_EQ(r.words[1], "w0");
    EXPECT_EQ(r.words[10000], "w9999");
    EXPECT_EQ(r.words[10001], "last");
}

TEST_F(OptionsTest, MoreWordsThanTheCountHoldsEndTheRun) {
    std::string words;
    for (int i = 0; i < 40000; ++i) words += "w\n";
    std::string list = write_file("list", words);
    Outcome r = expand({"@" + list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Insufficient memory for processing arguments.\n");
}

}  // namespace
}  // namespace penspool
