#include "config/keywords.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace penspool {

namespace {

bool is_one_of(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first entry at or after `entry` whose name begins with the token.
const KeywordEntry* next_candidate(const KeywordEntry* entry, const char* token,
                                   std::size_t length) {
    for (; entry->code != 0; ++entry) {
        if (prefix_length(token, entry->name) == length)
            return entry;
    }
    return nullptr;
}

}  // namespace

std::int16_t match_keyword(char* text, const KeywordEntry* table, const char* delimiters,
                           std::int16_t* code, char** cursor) {
    *code = NOT_FOUND;
    char* end = text + std::strlen(text);

    char* token = text;
    while (is_one_of(*token, delimiters)) ++token;
    char* tokenEnd = token;
    while (*tokenEnd != '\0' && !is_one_of(*tokenEnd, delimiters)) ++tokenEnd;
    *tokenEnd = '\0';
    *cursor = tokenEnd < end ? tokenEnd + 1 : tokenEnd;

    std::size_t length = static_cast<std::size_t>(tokenEnd - token);
    if (length >= TOKEN_AREA) {
        // No keyword is that long, and the work area must not be overrun.
        *cursor = text;
        return NOT_FOUND;
    }
    char upper[TOKEN_AREA];
    std::memcpy(upper, token, length);
    upper[length] = '\0';
    upper_case(upper);

    const KeywordEntry* first = next_candidate(table, upper, length);
    if (first == nullptr) {
        *cursor = text;
        return NOT_FOUND;
    }
    *code = first->code;
    if (std::strlen(first->name) == length)
        return KEYWORD_FOUND;
    if (next_candidate(first + 1, upper, length) == nullptr)
        return KEYWORD_FOUND;
    *code = AMBIGUOUS;
    *cursor = text;
    return AMBIGUOUS;
}

std::vector<std::string_view> keywords_beginning_with(const KeywordEntry* table,
                                                      std::string_view token) {
    std::vector<std::string_view> names;
    if (token.size() >= TOKEN_AREA)
        return names;
    std::string upper(token);
    upper_case(upper.data());
    for (const KeywordEntry* entry = next_candidate(table, upper.c_str(), upper.size());
         entry != nullptr; entry = next_candidate(entry + 1, upper.c_str(), upper.size())) {
        names.push_back(entry->name);
    }
    return names;
}

std::vector<std::string_view> nearest_keywords(const KeywordEntry* table, std::string_view token) {
    std::string upper(token);
    upper_case(upper.data());
    std::size_t longest = 1;
    std::vector<std::string_view> names;
    for (const KeywordEntry* entry = table; entry->code != 0; ++entry) {
        std::size_t shared = prefix_length(upper.c_str(), entry->name);
        if (shared < longest)
            continue;
        if (shared > longest)
            names.clear();
        longest = shared;
        names.push_back(entry->name);
    }
    return names;
}

const char* name_of(const KeywordEntry* table, std::int16_t code) {
    for (const KeywordEntry* entry = table; entry->code != 0; ++entry) {
        if (entry->code == code)
            return entry->name;
    }
    return "";
}

std::size_t prefix_length(const char* a, const char* b) {
    std::size_t n = 0;
    while (a[n] != '\0' && b[n] != '\0' && a[n] == b[n]) ++n;
    return n;
}

char* upper_case(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    }
    return text;
}

void strip_blanks(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (!is_one_of(*in, " \t\r\n"))
            *out++ = *in;
    }
    *out = '\0';
}

std::int16_t scan_number(char** cursor, const char* format, std::int16_t* value) {
    // Both formats keep the same low 16 bits; the caller reads them signed or
    // unsigned. Gathering unsigned lets any run of digits wrap harmlessly.
    static_cast<void>(format);
    const char* p = *cursor;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!is_digit(*p))
        return NOT_A_NUMBER;
    std::uint32_t gathered = 0;
    for (; is_digit(*p); ++p) gathered = gathered * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative)
        gathered = 0u - gathered;
    *value = static_cast<std::int16_t>(static_cast<std::uint16_t>(gathered & 0xFFFFu));

    char* rest = *cursor;
    while (is_one_of(*rest, "0123456789-.+")) ++rest;
    *cursor = rest;
    return 0;
}

void copy_quoted(char* destination, std::size_t capacity, std::int16_t* count, char** cursor) {
    *count = 0;
    char* p = *cursor;
    // A text that ends where the opening quote should be has nothing to copy,
    // and its terminator must not be skipped.
    if (*p == '\0')
        return;
    ++p;
    while (*p != '\0') {
        char c = *p;
        if (c == '\'') {
            if (p[1] != '\'')
                break;
            ++p;
        }
        ++p;
        if (static_cast<std::size_t>(*count) < capacity && *count < INT16_MAX) {
            destination[*count] = c;
            ++*count;
        }
    }
    *cursor = p;
}

}  // namespace penspool
