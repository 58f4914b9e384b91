/*
 * Keeps a fixed list of clean-ups and an optional handler in one static state, which end_process
 * works through: clean-ups, flushing, handler, then the real exit.
 */
#include "support/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace penspool {

namespace {
constexpr int MAX_CLEANUPS = 8;
struct ExitState {
    ExitCleanup cleanups[MAX_CLEANUPS] = {};
    int cleanupCount = 0;
    ProcessEndHandler handler = nullptr;
};
ExitState state;
}  // namespace

void add_exit_cleanup(ExitCleanup cleanup) {
    // Registering the same function twice keeps its first place in the order.
    for (int i = 0; i < state.cleanupCount; ++i) {
        if (state.cleanups[i] == cleanup)
            return;
    }
    if (state.cleanupCount < MAX_CLEANUPS)
        state.cleanups[state.cleanupCount++] = cleanup;
}

void run_exit_cleanups() {
    // The list is not emptied, so a second call runs every clean-up again.
    for (int i = state.cleanupCount - 1; i >= 0; --i) state.cleanups[i]();
}

void end_process(int status) {
    run_exit_cleanups();
    std::fflush(stdout);
    std::fflush(stderr);
    // A handler that throws leaves here, before std::exit.
    if (state.handler != nullptr)
        state.handler(status);
    std::exit(status);
}

ProcessEndHandler set_process_end_handler(ProcessEndHandler handler) {
    ProcessEndHandler previous = state.handler;
    state.handler = handler;
    return previous;
}

void throw_process_ended(int status) {
    throw ProcessEnded{status};
}

}  // namespace penspool
