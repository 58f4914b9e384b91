// A bounded text area: the program's fixed-size texts (names, paths, message
// slots, reply buffers) are kept in these so that no input can overflow them.
// Assigning or appending cuts at the capacity; the text is always terminated.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace penspool {

/// Bytes of an area that holds a path, sized for the platform.
constexpr std::size_t PATH_AREA = PATH_MAX;
/// Bytes of an area that holds one file name, sized for the platform.
constexpr std::size_t NAME_AREA = NAME_MAX + 1;

template <std::size_t N>
struct FixedText {
    static_assert(N >= 1);
    /// Characters the area holds, without the terminator.
    static constexpr std::size_t CAPACITY = N - 1;

    char text[N] = {};

    FixedText() = default;
    FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit by design

    /// Replaces the text with `s`, cut to the capacity.
    void assign(std::string_view s) {
        std::size_t n = s.size() < CAPACITY ? s.size() : CAPACITY;
        std::memmove(text, s.data(), n);
        text[n] = '\0';
    }
    /// Appends `s`, cut to what still fits.
    void append(std::string_view s) {
        std::size_t used = size();
        std::size_t room = CAPACITY - used;
        std::size_t n = s.size() < room ? s.size() : room;
        std::memmove(text + used, s.data(), n);
        text[used + n] = '\0';
    }
    void clear() { text[0] = '\0'; }
    /// Length of the text up to its terminator.
    std::size_t size() const { return std::strlen(text); }
    bool empty() const { return text[0] == '\0'; }
    const char* c_str() const { return text; }
    char* data() { return text; }
    std::string_view view() const { return std::string_view(text); }
    FixedText& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
};

}  // namespace penspool
