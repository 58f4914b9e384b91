#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "console/video.h"
#include "driver/termination.h"
#include "link/emergency_ports.h"

namespace penspool {

namespace {

// Only async-signal-safe work happens here: both emergency operations restore
// saved settings with tcsetattr and write precomputed bytes; the ports'
// close walks the process's table of open ports and their lock files.
void end_by_request(int signal) {
    emergency_close_ports();
    terminal_emergency_restore();
    ::_exit(128 + signal);
}

void end_by_crash(int signal) {
    terminal_emergency_restore();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// The cancel of a job is its Ctrl-Break: the kit's break handler, which
// wakes every wait of the kit, takes it from here. raise() is
// async-signal-safe.
void stop_as_break(int) {
    ::raise(SIGINT);
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void install_termination_handlers() {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) handle(signal, end_by_request);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) handle(signal, end_by_crash);
}

void take_cancel_as_break() {
    struct sigaction action = {};
    action.sa_handler = stop_as_break;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace penspool
