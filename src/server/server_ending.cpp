#include "server/server_ending.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/job_keeper.h"
#include "server/system_jobs.h"

namespace penspool::server {
namespace {

// Set by the signals' thread, read by the timer and the job threads.
std::atomic<bool> signalTaken{false};

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// The framework's own handlers would only note the signal and then wait up
// to a minute for the jobs to end by themselves; with the signals blocked in
// every thread they never run, and this thread takes the signal instead.
void take_one_signal(sigset_t signals) {
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {
    }
    signalTaken.store(true);
}

}  // namespace

void take_ending_signals() {
    sigset_t signals = ending_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(take_one_signal, signals).detach();
}

void end_on_signal(pappl_system_t* system) {
    if (signalTaken.load())
        papplSystemShutdown(system);
}

void set_waiting_jobs_aside(pappl_system_t* system) {
    if (!papplSystemIsShutdown(system))
        return;
    // Canceled after the walk: the walk holds the printers' read locks, a
    // cancel takes a printer's write lock.
    std::vector<pappl_job_t*> waiting;
    for_each_job(system, Jobs::ACTIVE, [&waiting](pappl_job_t* job) {
        ipp_jstate_t state = papplJobGetState(job);
        if ((state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD) && is_journaled(job))
            waiting.push_back(job);
    });
    for (pappl_job_t* job : waiting) {
        keep_for_next_start(job);
        papplJobCancel(job);
    }
}

bool server_ending(pappl_job_t* job) {
    return signalTaken.load() ||
           papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job)));
}

bool end_with_server(pappl_job_t* job) {
    keep_for_next_start(job);
    papplJobSetMessage(job, "%s",
                       "The server stopped before the job was printed: it comes back held when "
                       "the server starts again.");
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s",
                "Stopped as the server ends; held again at its next start.");
    return false;
}

}  // namespace penspool::server
