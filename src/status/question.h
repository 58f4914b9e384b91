// A yes-or-no question the run asks, and its answer. On the status screen
// the answer is a key. Without a screen the question goes to standard output
// and the answer is one line of standard input; the end of that input is no
// answer at all (a run from cron or a script with nothing to answer), which
// the run must not take for a no: it ends and says so.
#pragma once

namespace penspool {

/// What a question got: a yes, a no, or the end of input in place of either.
enum class Answer { YES, NO, NONE };

/// True for the characters that say yes, "y" and "Y".
bool is_yes(int ch);
/// Prints `question` on standard output and reads one line of standard
/// input, to its end however long: YES when it begins with "y" or "Y", NO
/// for any other line, an empty one included; NONE when the input ended (or
/// could not be read) before a line. A newline follows the question.
Answer ask_on_standard_streams(const char* question);

}  // namespace penspool
