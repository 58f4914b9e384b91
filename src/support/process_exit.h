// The one way the process ends. Every exit (the normal end, error exits, the
// option-expansion errors) reaches end_process, which runs the registered
// clean-ups (the terminal comes back first) and then ends the process. Tests
// and fuzz targets install a handler that throws instead, so an exit can be
// caught and checked.
#pragma once

namespace penspool {

/// Something that must run on every way out, such as restoring the terminal.
using ExitCleanup = void (*)();
/// Replaces the final step of end_process; it must not return.
using ProcessEndHandler = void (*)(int status);

/// Registers a clean-up to run on every exit, once; newest runs first.
void add_exit_cleanup(ExitCleanup cleanup);
/// Runs the clean-ups, flushes standard output and ends with `status`.
[[noreturn]] void end_process(int status);
/// Installs `handler` in place of the real exit; returns the previous one
/// (nullptr means the real exit).
ProcessEndHandler set_process_end_handler(ProcessEndHandler handler);
/// Runs the registered clean-ups now (also used by fatal signal handlers).
void run_exit_cleanups();

/// Thrown by the handler that tests install: carries the exit status.
struct ProcessEnded {
    int status;
};
/// A handler that throws ProcessEnded; for tests and fuzz targets.
void throw_process_ended(int status);

}  // namespace penspool
