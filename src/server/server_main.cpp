// penspool-server: the printer application that serves the plotters of
// this machine on IPP, with the framework's standard subcommands (server,
// add, devices, printers, jobs, cancel, pause, resume, status, shutdown).
#include <pappl/pappl.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "server/backend_run.h"
#include "server/plotter_device.h"
#include "server/plotter_driver.h"
#include "server/server_system.h"

namespace {

std::string own_path() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace penspool::server;
    set_backend_path(find_backend(own_path(), PENSPOOL_INSTALLED_BACKEND));
    add_plotter_scheme();
    int count = 0;
    pappl_pr_driver_t* drivers = driver_list(count);
    return papplMainloop(argc, argv, PENSPOOL_VERSION, nullptr, count, drivers, nullptr,
                         plotter_driver_callback, nullptr, nullptr, create_server_system, nullptr,
                         nullptr);
}
