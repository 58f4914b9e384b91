#include "status/question.h"

#include <cstdio>
#include <cstring>

namespace penspool {

bool is_yes(int ch) {
    return ch == 'Y' || ch == 'y';
}

Answer ask_on_standard_streams(const char* question) {
    std::fputs(question, stdout);
    std::fflush(stdout);
    char answer[80];
    bool got = std::fgets(answer, sizeof answer, stdin) != nullptr;
    if (got && std::strchr(answer, '\n') == nullptr) {
        // A long line is read to its end so the next read starts afresh.
        int ch = 0;
        while ((ch = std::fgetc(stdin)) != EOF && ch != '\n') {
        }
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (!got)
        return Answer::NONE;
    return is_yes(static_cast<unsigned char>(answer[0])) ? Answer::YES : Answer::NO;
}

}  // namespace penspool
