// How the printer application ends while it sends. SIGTERM and SIGINT
// (systemctl stop, Ctrl-C) are taken by a thread of their own and end the
// server as its shutdown subcommand does. However the end is asked for,
// every send stops first, as a cancel stops it (with the buffer query the
// plotter throws away what it holds and lifts the pen: ESC .K and PU), a
// job whose send has not begun does not begin, and each such job keeps its
// record in the job journal, so that it comes back held at the next start
// and is not counted done; so does every job that waits. SIGKILL cannot be caught: a killed server
// leaves the pen where it was, and its jobs come back held all the same.
#pragma once

#include <pappl/pappl.h>

namespace penspool::server {

/// Blocks SIGTERM and SIGINT in this thread and in every thread it starts
/// from now on, and starts the thread that takes them; once, before the
/// framework starts a thread of its own.
void take_ending_signals();
/// From the system's timer: once a signal was taken, asks `system` to shut
/// down, as the shutdown subcommand does.
void end_on_signal(pappl_system_t* system);
/// From the system's timer, once `system` is ending: every journalled job
/// that waits (pending or held) ends now, its record kept for the next start,
/// since the framework waits up to a minute for every job to end.
void set_waiting_jobs_aside(pappl_system_t* system);
/// True once the server of `job` is ending: a signal was taken or a
/// shutdown asked for. No send may go on.
bool server_ending(pappl_job_t* job);
/// Ends `job`, whose send the server's end stopped or kept from beginning:
/// its journal record stays for the next start, and its message says so.
/// False: the job has not printed.
bool end_with_server(pappl_job_t* job);

}  // namespace penspool::server
