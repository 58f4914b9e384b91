#include "config/keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/plotter_config.h"

namespace penspool {
namespace {

struct MatchCase {
    std::string text;
    std::int16_t result;
    std::int16_t code;
};

void expect_matches(const KeywordEntry* table, const char* delimiters,
                    const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        SCOPED_TRACE("token [" + c.text + "]");
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        std::int16_t code = 99;
        char* cursor = nullptr;
        EXPECT_EQ(match_keyword(text.data(), table, delimiters, &code, &cursor), c.result);
        EXPECT_EQ(code, c.code);
        if (c.result != KEYWORD_FOUND) {
            EXPECT_EQ(cursor, text.data());
        }
    }
}

TEST(MatchKeyword, SectionKeywordCutsTextAndLeavesCursorOnValue) {
    for (const char* line : {"MODEL=7475A", "model=7475A"}) {
        SCOPED_TRACE(line);
        char text[32];
        std::strcpy(text, line);
        std::int16_t code = 0;
        char* cursor = nullptr;
        EXPECT_EQ(match_keyword(text, SECTION_KEYWORDS, " =/(:", &code, &cursor), KEYWORD_FOUND);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(cursor, text + 6);
        EXPECT_STREQ(cursor, "7475A");
        EXPECT_EQ(text[5], '\0');
        EXPECT_EQ(std::string(text, 5), std::string(line, 5)) << "only the copy is upper-cased";
    }
}

TEST(MatchKeyword, CommunicationKeysAcceptUniqueAbbreviations) {
    expect_matches(COMM_KEYWORDS, "=,) ",
                   {
                       {"DE", KEYWORD_FOUND, 14},
                       {"de", KEYWORD_FOUND, 14},
                       {"D", AMBIGUOUS, AMBIGUOUS},
                       {"EOL", AMBIGUOUS, AMBIGUOUS},
                       {"E", AMBIGUOUS, AMBIGUOUS},
                       {"EOM", KEYWORD_FOUND, 2},
                       {"EOL2", KEYWORD_FOUND, 8},
                       {"DELAYS", NOT_FOUND, NOT_FOUND},
                       {"P", AMBIGUOUS, AMBIGUOUS},
                       {"PA", KEYWORD_FOUND, 11},
                       {"H=1", KEYWORD_FOUND, 3},
                       {"checksum", KEYWORD_FOUND, 1},
                       {"SPEED=2", NOT_FOUND, NOT_FOUND},
                   });
}

TEST(MatchKeyword, ModelNamesSharingACodeStillMakeAnAbbreviationAmbiguous) {
    expect_matches(MODEL_KEYWORDS, "=,) ",
                   {
                       {"DMP5", AMBIGUOUS, AMBIGUOUS},
                       {"DMP52", KEYWORD_FOUND, 10},
                       {"DMP56", KEYWORD_FOUND, 10},
                       {"7475", KEYWORD_FOUND, 1},
                       {"7595", KEYWORD_FOUND, 8},
                       {"759", AMBIGUOUS, AMBIGUOUS},
                       {"7", AMBIGUOUS, AMBIGUOUS},
                       {"CAL90", AMBIGUOUS, AMBIGUOUS},
                       {"CAL96", KEYWORD_FOUND, 20},
                       {"hpgl2", KEYWORD_FOUND, 50},
                       {"HP", AMBIGUOUS, AMBIGUOUS},
                       {"XYZ", NOT_FOUND, NOT_FOUND},
                   });
}

TEST(MatchKeyword, EarlierLongerEntryMakesALaterExactEntryAmbiguous) {
    const KeywordEntry longerFirst[] = {{"ABCD", 1}, {"ABC", 2}, {"XYZ", 3}, {"", 0}};
    expect_matches(longerFirst, "=",
                   {
                       {"ABC", AMBIGUOUS, AMBIGUOUS},
                       {"ABCD", KEYWORD_FOUND, 1},
                       {"XY", KEYWORD_FOUND, 3},
                   });
    const KeywordEntry shorterFirst[] = {{"ABC", 2}, {"ABCD", 1}, {"XYZ", 3}, {"", 0}};
    expect_matches(shorterFirst, "=",
                   {
                       {"ABC", KEYWORD_FOUND, 2},
                       {"ABCD", KEYWORD_FOUND, 1},
                       {"AB", AMBIGUOUS, AMBIGUOUS},
                   });
}

TEST(MatchKeyword, EmptyTokenIsAmbiguous) {
    expect_matches(COMM_KEYWORDS, "=,) ",
                   {
                       {"", AMBIGUOUS, AMBIGUOUS},
                       {",,,", AMBIGUOUS, AMBIGUOUS},
                       {"= ,)", AMBIGUOUS, AMBIGUOUS},
                   });
}

TEST(MatchKeyword, CursorPassesLeadingDelimitersTokenAndOneDelimiter) {
    char text[] = "==EOM,,3";
    std::int16_t code = 0;
    char* cursor = nullptr;
    EXPECT_EQ(match_keyword(text, COMM_KEYWORDS, "=,) ", &code, &cursor), KEYWORD_FOUND);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(cursor, text + 6);
    EXPECT_STREQ(cursor, ",3");
    EXPECT_STREQ(text + 2, "EOM");
}

TEST(MatchKeyword, TokenRunningToTheEndLeavesCursorOnTheEnd) {
    char text[] = "EOM";
    std::int16_t code = 0;
    char* cursor = nullptr;
    EXPECT_EQ(match_keyword(text, COMM_KEYWORDS, "=,) ", &code, &cursor), KEYWORD_FOUND);
    EXPECT_EQ(cursor, text + 3);
    EXPECT_EQ(*cursor, '\0');
}

TEST(MatchKeyword, FailedMatchStillCutsTheText) {
    char text[] = "XYZ=3";
    std::int16_t code = 0;
    char* cursor = nullptr;
    EXPECT_EQ(match_keyword(text, COMM_KEYWORDS, "=,) ", &code, &cursor), NOT_FOUND);
    EXPECT_EQ(cursor, text);
    EXPECT_STREQ(text, "XYZ");
    EXPECT_STREQ(text + 4, "3");
}

TEST(MatchKeyword, TokenLongerThanTheWorkAreaIsNotFound) {
    const std::string longName(60, 'A');
    const KeywordEntry table[] = {{longName.c_str(), 1}, {"B", 2}, {"C", 3}, {"", 0}};
    expect_matches(table, "=",
                   {
                       {std::string(TOKEN_AREA - 1, 'A'), KEYWORD_FOUND, 1},
                       {std::string(TOKEN_AREA, 'A'), NOT_FOUND, NOT_FOUND},
                       {std::string(TOKEN_AREA, 'a') + "=1", NOT_FOUND, NOT_FOUND},
                       {std::string(5000, 'A'), NOT_FOUND, NOT_FOUND},
                   });
}

// The names a token begins must agree with the matcher: none when it is not
// found, the matched keyword first when found, two or more when ambiguous.
TEST(KeywordLists, NamesATokenBeginsAgreeWithTheMatcher) {
    const KeywordEntry longerFirst[] = {{"ABCD", 1}, {"ABC", 2}, {"XYZ", 3}, {"", 0}};
    struct Case {
        const KeywordEntry* table;
        std::string token;
        std::vector<std::string_view> names;
    };
    const std::vector<Case> cases = {
        {COMM_KEYWORDS, "P", {"PORT", "PARITY"}},
        {COMM_KEYWORDS, "d", {"DATABITS", "DELAY"}},
        {COMM_KEYWORDS, "EOL", {"EOL1", "EOL2"}},
        {COMM_KEYWORDS, "DE", {"DELAY"}},
        {COMM_KEYWORDS, "DELAYS", {}},
        {COMM_KEYWORDS, "SPEED", {}},
        {COMM_KEYWORDS,
         "",
         {"CHECKSUM", "EOM", "HANDSHAKE", "NUMSYNC", "SYNCVAL", "RECORDSIZE", "EOL1", "EOL2",
          "BAUD", "PORT", "PARITY", "DATABITS", "STOPBITS", "DELAY"}},
        {MODEL_KEYWORDS, "DMP5", {"DMP52", "DMP56"}},
        {MODEL_KEYWORDS, "DMP56", {"DMP56"}},
        {SECTION_KEYWORDS, "m", {"MODEL"}},
        {longerFirst, "ABC", {"ABCD", "ABC"}},
        {longerFirst, std::string(TOKEN_AREA, 'A'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("token [" + c.token + "]");
        EXPECT_EQ(keywords_beginning_with(c.table, c.token), c.names);

        std::string text = c.token;
        std::int16_t code = 0;
        char* cursor = nullptr;
        std::int16_t result = match_keyword(text.data(), c.table, "=", &code, &cursor);
        if (result == NOT_FOUND) {
            EXPECT_TRUE(c.names.empty());
        } else if (result == AMBIGUOUS) {
            EXPECT_GE(c.names.size(), 2u);
        } else {
            ASSERT_FALSE(c.names.empty());
            const KeywordEntry* entry = c.table;
            while (entry->name != c.names.front()) ++entry;
            EXPECT_EQ(entry->code, code) << "the first name is the one matched";
        }
    }
}

TEST(KeywordLists, NearestNamesShareTheLongestBeginning) {
    struct Case {
        const KeywordEntry* table;
        const char* token;
        std::vector<std::string_view> names;
    };
    const Case cases[] = {
        {COMM_KEYWORDS, "BAUDRATE", {"BAUD"}},
        {COMM_KEYWORDS, "partiy", {"PARITY"}},
        {COMM_KEYWORDS, "SPEED", {"SYNCVAL", "STOPBITS"}},
        {COMM_KEYWORDS, "EOL3", {"EOL1", "EOL2"}},
        {COMM_KEYWORDS, "XYZ", {}},
        {COMM_KEYWORDS, "", {}},
        {MODEL_KEYWORDS, "7476A", {"7475A", "7470A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(nearest_keywords(c.table, c.token), c.names);
    }
}

// A code that two names share names the first; the end of the table is no entry.
TEST(KeywordLists, NameOfACodeIsItsFirstEntrysName) {
    struct Case {
        const KeywordEntry* table;
        std::int16_t code;
        std::string_view name;
    };
    const Case cases[] = {
        {COMM_KEYWORDS, COMM_CHECKSUM, "CHECKSUM"},
        {COMM_KEYWORDS, COMM_DELAY, "DELAY"},
        {PARITY_KEYWORDS, 3, "EVEN"},
        {MODEL_KEYWORDS, 10, "DMP52"},
        {MODEL_KEYWORDS, 60, "APX"},
        {MODEL_KEYWORDS, 11, ""},
        {MODEL_KEYWORDS, 0, ""},
        {MODEL_KEYWORDS, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(name_of(c.table, c.code), c.name);
    }
}

TEST(TextHelpers, PrefixLengthStopsAtTheShorterText) {
    EXPECT_EQ(prefix_length("ABC", "ABD"), 2u);
    EXPECT_EQ(prefix_length("AB", "ABC"), 2u);
    EXPECT_EQ(prefix_length("ABC", "AB"), 2u);
    EXPECT_EQ(prefix_length("ABC", "ABC"), 3u);
    EXPECT_EQ(prefix_length("", "ABC"), 0u);
    EXPECT_EQ(prefix_length("abc", "ABC"), 0u);
}

TEST(TextHelpers, UpperCaseChangesOnlyAToZ) {
    char text[] = "az`{AZ09_'\xe9";
    EXPECT_EQ(upper_case(text), text);
    EXPECT_STREQ(text, "AZ`{AZ09_'\xe9");
}

TEST(TextHelpers, StripBlanksRemovesBlanksWhereverTheyStand) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {" B A\tU\rD = 9 600 \r\n", "BAUD=9600"},
        {" \t\r\n", ""},
        {"", ""},
        {"\vX\f", "\vX\f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string buffer(c.text);
        strip_blanks(buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected);
    }
}

TEST(TextHelpers, ScanNumberKeepsTheLow16BitsAndPassesTheNumberRun) {
    struct Case {
        const char* text;
        const char* format;
        std::int16_t result;
        std::int16_t value;  // 77 when left unchanged
        std::size_t passed;
    };
    const Case cases[] = {
        {"9600,X", "%u", 0, 9600, 4},
        {"115200", "%u", 0, static_cast<std::int16_t>(49664), 6},
        {"65535", "%u", 0, -1, 5},
        {"65536", "%u", 0, 0, 5},
        {"-1", "%u", 0, -1, 2},
        {"4294967295", "%u", 0, -1, 10},
        {"-5)", "%d", 0, -5, 2},
        {"+7", "%d", 0, 7, 2},
        {"32768", "%d", 0, -32768, 5},
        {"12.5)", "%d", 0, 12, 4},
        {"1-2,", "%d", 0, 1, 3},
        {"007", "%d", 0, 7, 3},
        {"X12", "%u", NOT_A_NUMBER, 77, 0},
        {"=9600", "%u", NOT_A_NUMBER, 77, 0},
        {"-", "%d", NOT_A_NUMBER, 77, 0},
        {"+.5", "%d", NOT_A_NUMBER, 77, 0},
        {".5", "%d", NOT_A_NUMBER, 77, 0},
        {"", "%d", NOT_A_NUMBER, 77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " on [" + c.text + "]");
        std::string buffer(c.text);
        char* cursor = buffer.data();
        std::int16_t value = 77;
        EXPECT_EQ(scan_number(&cursor, c.format, &value), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor, buffer.data() + c.passed);
    }
}

TEST(TextHelpers, ScanNumberSurvivesAnyRunOfDigits) {
    // Far more digits than 32 bits hold: gathering must not overflow (the
    // sanitizers run this) and the whole run is passed over.
    std::string digits = std::string(400, '9') + ",";
    for (const char* format : {"%u", "%d"}) {
        char* cursor = digits.data();
        std::int16_t value = 0;
        EXPECT_EQ(scan_number(&cursor, format, &value), 0);
        EXPECT_EQ(cursor, digits.data() + 400);
    }
}

TEST(TextHelpers, CopyQuotedStopsAtTheClosingQuoteWithinCapacity) {
    struct Case {
        const char* text;
        std::size_t capacity;
        const char* stored;
        std::size_t passed;
    };
    const Case cases[] = {
        {"'A''B'", 8, "A'B", 5},
        {"'PLT", 8, "PLT", 4},
        {"'PLT'X", 8, "PLT", 4},
        {"PLT", 8, "LT", 3},
        {"''", 8, "", 1},
        {"'''", 8, "'", 3},
        {"''''", 8, "'", 3},
        {"'", 8, "", 1},
        {"", 8, "", 0},
        {"'ABCDEFGHIJ'", 8, "ABCDEFGH", 11},
        {"'AB''CD'X", 2, "AB", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "] capacity " + std::to_string(c.capacity));
        std::string buffer(c.text);
        char* cursor = buffer.data();
        char destination[16];
        std::memset(destination, '#', sizeof destination);
        std::int16_t count = -1;
        copy_quoted(destination, c.capacity, &count, &cursor);
        ASSERT_EQ(static_cast<std::size_t>(count), std::strlen(c.stored));
        EXPECT_EQ(std::string(destination, count), c.stored);
        EXPECT_EQ(destination[count], '#') << "stored past the count or not bounded";
        EXPECT_EQ(cursor, buffer.data() + c.passed);
    }
}

}  // namespace
}  // namespace penspool
