// penspool-server: the printer application that serves the plotters of
// this machine on IPP, with the framework's standard subcommands (server,
// add, devices, printers, jobs, cancel, pause, resume, status, shutdown).
//
// Each job is sent in its job thread by a send session of its own, over the
// real serial kit. The server has no terminal and its signals are the
// framework's: no send reads a key or takes SIGINT over, and a cancel
// reaches the session (cancel_send) from the job's own thread.
#include <pappl/pappl.h>
#include <signal.h>

#include "link/kit_keys.h"
#include "link/serial_kit.h"
#include "server/plotter_device.h"
#include "server/plotter_driver.h"
#include "server/server_system.h"

int main(int argc, char** argv) {
    using namespace penspool::server;
    penspool::install_serial_kit(penspool::posix_serial_kit());
    penspool::keys_leave_break_alone();
    // A network plotter that hangs up must not end the server with it.
    signal(SIGPIPE, SIG_IGN);
    add_plotter_scheme();
    int count = 0;
    pappl_pr_driver_t* drivers = driver_list(count);
    return papplMainloop(argc, argv, PENSPOOL_VERSION, nullptr, count, drivers, nullptr,
                         plotter_driver_callback, nullptr, nullptr, create_server_system, nullptr,
                         nullptr);
}
