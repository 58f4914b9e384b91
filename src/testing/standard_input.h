// Standard input replaced by a text for as long as the object lives, so a
// test can answer the program's prompts.
#pragma once

#include <cstdio>
#include <string>

namespace penspool {

struct ScopedStandardInput {
    explicit ScopedStandardInput(const std::string& text) : saved(stdin), file(std::tmpfile()) {
        // Every byte, NUL included: answers may hold any byte a user types.
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
        stdin = file;
    }
    ~ScopedStandardInput() {
        stdin = saved;
        std::fclose(file);
    }
    ScopedStandardInput(const ScopedStandardInput&) = delete;
    ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;

    std::FILE* saved;
    std::FILE* file;
};

}  // namespace penspool
