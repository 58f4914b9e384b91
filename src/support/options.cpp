/*
 * Turns the text of an environment variable and the command line into one argument vector. Words
 * are first gathered in a linked list headed by the program name; the helpers take the list's tail
 * and hand back the new one. Splitting a text may meet an @ word, which reads a file whose lines
 * are split in turn. The finished list is then poured into a vector. The list, the nesting depth
 * and the memory the words point into sit in one static state, so two expansions must not run at
 * the same time.
 */
#include "support/options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/files.h"
#include "support/process_exit.h"

namespace penspool {

namespace {

// A node does not own its word, which lives in a remembered block or in argv, so releasing the
// list frees nodes only.
struct WordNode {
    char* word;
    WordNode* next;
};

// In `state.blocks` a block is plain malloc memory; in `state.earlier` it is the head of another
// BlockNode list, which has to be walked to be freed.
struct BlockNode {
    void* block;
    BlockNode* next;
};

struct OptionsState {
    std::int16_t nestLevel = 0;
    WordNode* words = nullptr;
    BlockNode* blocks = nullptr;
    // The block lists of earlier expansions. The process keeps that memory to
    // its end; holding it here keeps it from being taken for a leak.
    BlockNode* earlier = nullptr;
};
OptionsState state;

[[noreturn]] void arguments_out_of_memory() {
    std::fputs("Insufficient memory for processing arguments.\n", stderr);
    end_process(1);
}

// Never returns null, so callers need no check. The memory is raw malloc storage, fit for plain
// types only and given back with free, not delete.
template <typename T>
T* allocate(std::size_t count) {
    void* p = std::malloc(count * sizeof(T));
    if (p == nullptr)
        arguments_out_of_memory();
    return static_cast<T*>(p);
}

char* copy_text(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    char* copy = allocate<char>(n);
    std::memcpy(copy, text, n);
    return copy;
}

void remember_block(void* block) {
    BlockNode* node = allocate<BlockNode>(1);
    *node = {block, state.blocks};
    state.blocks = node;
}

// The list of a finished expansion is in its vector; one cut short by an
// exit is released here.
void release_word_list() {
    while (state.words != nullptr) {
        WordNode* next = state.words->next;
        std::free(state.words);
        state.words = next;
    }
}

WordNode* append_word(char* word, WordNode* tail, std::int16_t& count) {
    // The count must stay a 16-bit number.
    if (count == INT16_MAX)
        arguments_out_of_memory();
    WordNode* node = allocate<WordNode>(1);
    *node = {word, nullptr};
    tail->next = node;
    ++count;
    return node;
}

// Compares with fixed characters, so the locale has no say and a byte above 0x7f is never blank.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

WordNode* read_response_file(const char* name, WordNode* tail, std::int16_t& count);

// The quotes are already gone here, so @"my file" arrives as @my file and names one file. Empty
// words, as left by runs of blanks, are dropped.
WordNode* add_word(char* word, WordNode* tail, std::int16_t& count) {
    if (word[0] == '\0')
        return tail;
    if (word[0] == '@')
        return read_response_file(word + 1, tail, count);
    return append_word(word, tail, count);
}

// Removing a character moves the rest of the text one place to the front;
// `write` trails `read` by the characters removed so far in the word.
WordNode* split_words(char* text, bool remember, WordNode* tail, std::int16_t& count) {
    if (remember)
        remember_block(text);
    bool inQuotes = false;
    char* read = text;
    for (;;) {
        char* word = read;
        char* write = read;
        bool moreWords = false;
        while (*read != '\0') {
            bool escaped = false;
            if (read[0] == '\\' && read[1] == '"') {
                ++read;
                escaped = true;
            }
            // One quote is dropped per round and the character behind it goes straight to the
            // tests below. In ""x the first quote opens, the second is copied, and the word is "x.
            if (*read == '"' && !escaped) {
                ++read;
                inQuotes = !inQuotes;
            }
            if (*read == '\n' || (!inQuotes && is_blank(*read))) {
                moreWords = true;
                inQuotes = false;
                break;
            }
            // The dropped quote may have been the last character; copying on would run past the
            // terminator.
            if (*read == '\0')
                break;
            *write++ = *read++;
        }
        *write = '\0';
        tail = add_word(word, tail, count);
        if (!moreWords)
            return tail;
        ++read;
    }
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Holds one level of nesting for as long as a response file is being read,
// also when an exit unwinds through it.
struct NestLevel {
    NestLevel() { ++state.nestLevel; }
    ~NestLevel() { --state.nestLevel; }
    NestLevel(const NestLevel&) = delete;
    NestLevel& operator=(const NestLevel&) = delete;
};

// A line naming a nested file ends with its line end, which is no part of
// the name.
void cut_line_end(char* line) {
    std::size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
}

WordNode* read_response_file(const char* name, WordNode* tail, std::int16_t& count) {
    NestLevel level;
    // This file is already counted, so the third level sees 3 and passes while the fourth sees 4
    // and ends the run.
    if (state.nestLevel > RESPONSE_NEST_LIMIT) {
        std::fprintf(stderr, "Response file nest level exceeded (%d).\n", RESPONSE_NEST_LIMIT);
        end_process(1);
    }
    std::unique_ptr<std::FILE, CloseFile> file(open_text_file(name));
    if (file == nullptr) {
        std::fprintf(stderr, "Can't open response file -> \"@%s\"\n", name);
        end_process(1);
    }
    char line[RESPONSE_LINE_AREA];
    while (read_text_line(file.get(), line, sizeof line)) {
        // On such a line all the rest is the name, blanks and quotes included. An @ word further
        // along a line goes through split_words instead.
        if (line[0] == '@') {
            cut_line_end(line);
            tail = read_response_file(line + 1, tail, count);
        } else {
            // The words point into the text and the next read overwrites `line`, hence a copy for
            // each line.
            tail = split_words(copy_text(line), true, tail, count);
        }
    }
    return tail;
}

}  // namespace

char** expand_options(const char* variableName, int argc, char** argv, std::int16_t* count) {
    // Set the previous expansion's blocks aside first, so that the list stored in the new vector
    // holds this expansion's memory only.
    if (state.blocks != nullptr) {
        BlockNode* node = allocate<BlockNode>(1);
        *node = {state.blocks, state.earlier};
        state.earlier = node;
        state.blocks = nullptr;
    }
    release_word_list();
    std::int16_t words = 1;
    state.words = allocate<WordNode>(1);
    *state.words = {argc > 0 ? argv[0] : const_cast<char*>(""), nullptr};
    WordNode* tail = state.words;

    const char* value = variableName == nullptr ? nullptr : std::getenv(variableName);
    // split_words writes terminators into its text, so it works on a copy and leaves the
    // environment untouched.
    if (value != nullptr)
        tail = split_words(copy_text(value), true, tail, words);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '@') {
            tail = read_response_file(argv[i] + 1, tail, words);
        } else {
            // Arguments are not split, and an empty one still counts as a word. The vector keeps
            // the argv pointer itself, so argv must outlive it.
            tail = append_word(argv[i], tail, words);
        }
    }

    // Two slots follow the words: for prog a b, words is 3, entries is 5, slot 3 is null and slot
    // 4 holds the block list. The vector is remembered before that slot is filled, so the list
    // includes the vector and is not null.
    std::size_t entries = static_cast<std::size_t>(words) + 2;
    char** vector = allocate<char*>(entries);
    remember_block(vector);
    std::size_t at = 0;
    while (state.words != nullptr) {
        WordNode* next = state.words->next;
        vector[at++] = state.words->word;
        std::free(state.words);
        state.words = next;
    }
    vector[at] = nullptr;
    vector[at + 1] = reinterpret_cast<char*>(state.blocks);
    if (count != nullptr)
        *count = words;
    return vector;
}

// The blocks stay allocated, so vectors already returned remain usable.
void reset_options() {
    release_word_list();
    state.nestLevel = 0;
}

void release_options() {
    reset_options();
    auto release_blocks = [](BlockNode* node) {
        while (node != nullptr) {
            BlockNode* next = node->next;
            std::free(node->block);
            std::free(node);
            node = next;
        }
    };
    release_blocks(state.blocks);
    // Cleared so that the next expansion does not move a freed list to `earlier`.
    state.blocks = nullptr;
    while (state.earlier != nullptr) {
        BlockNode* next = state.earlier->next;
        release_blocks(static_cast<BlockNode*>(state.earlier->block));
        std::free(state.earlier);
        state.earlier = next;
    }
}

}  // namespace penspool
