#include "server/plotter_device.h"

#include <pappl/pappl.h>
#include <unistd.h>

#include <mutex>

#include "cups/device_listing.h"
#include "cups/device_uri.h"
#include "link/port_list.h"

namespace penspool::server {
namespace {

// Noted by the job threads as they open their devices, taken by the
// system's timer, which shows them as the printers' state.
std::mutex missingLock;
std::vector<std::string> missingDevices;

void note_missing(const std::string& uri) {
    std::lock_guard<std::mutex> guard(missingLock);
    for (const std::string& noted : missingDevices)
        if (noted == uri)
            return;
    missingDevices.push_back(uri);
}

bool list_plotters(pappl_device_cb_t callback, void* data, pappl_deverror_cb_t, void*) {
    for (const SerialPort& port : scan_serial_ports(port_scan_root())) {
        const std::string& device = port.byId.empty() ? port.device : port.byId.front();
        std::string on = usb_description(port.usb);
        std::string info =
            "Plotter (PENSPOOL) on " + (on.empty() ? "serial port" : on) + " (" + port.name + ")";
        if (callback(info.c_str(), device_uri_for(device).c_str(), "", data))
            return true;
    }
    return false;
}

// A local device that is missing (an adapter unplugged) keeps the printer
// stopped; the framework opens it again every few seconds.
bool device_present(const std::string& uri, std::string& reason) {
    DeviceUri parsed;
    UriError error;
    if (!parse_device_uri(uri.c_str(), parsed, error) || is_network_device(parsed) ||
        access(parsed.device.c_str(), F_OK) == 0)
        return true;
    reason = std::string("The plotter's device ") + parsed.device.c_str() + " is not there.";
    return false;
}

bool open_plotter(pappl_device_t* device, const char* uri, const char*) {
    std::string reason;
    if (!usable_plotter_uri(uri, reason) || !device_present(uri, reason)) {
        // The framework holds the printer while it opens the device, so the
        // printer's state is set later, by the timer.
        note_missing(uri);
        papplDeviceError(device, "%s", reason.c_str());
        return false;
    }
    return true;
}

void close_plotter(pappl_device_t*) {}

ssize_t read_plotter(pappl_device_t*, void*, size_t) {
    return 0;
}

// Bytes reach a plotter only through its job's send path.
ssize_t write_plotter(pappl_device_t* device, const void*, size_t) {
    papplDeviceError(device, "%s", "A plotter takes bytes from its print jobs only.");
    return -1;
}

pappl_preason_t plotter_status(pappl_device_t*) {
    return PAPPL_PREASON_NONE;
}

}  // namespace

void add_plotter_scheme() {
    papplDeviceAddScheme(DEVICE_URI_SCHEME, PAPPL_DEVTYPE_CUSTOM_LOCAL, list_plotters, open_plotter,
                         close_plotter, read_plotter, write_plotter, plotter_status, nullptr);
}

std::vector<std::string> take_missing_devices() {
    std::lock_guard<std::mutex> guard(missingLock);
    std::vector<std::string> taken;
    taken.swap(missingDevices);
    return taken;
}

bool usable_plotter_uri(const std::string& uri, std::string& reason) {
    const std::string prefix = std::string(DEVICE_URI_SCHEME) + ":";
    if (uri.compare(0, prefix.size(), prefix) != 0) {
        reason = "A plotter is reached by a penspool: device URI, not \"" + uri + "\".";
        return false;
    }
    DeviceUri parsed;
    UriError error;
    if (!parse_device_uri(uri.c_str(), parsed, error)) {
        reason = error.c_str();
        return false;
    }
    return true;
}

}  // namespace penspool::server
