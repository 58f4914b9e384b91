// The device scheme "penspool" of the printer application: a plotter is
// named by the CUPS backend's device URI (penspool:/dev/serial/by-id/...?
// OPTIONS, penspool:rfc2217://HOST:PORT, penspool:tcp://HOST:PORT).
//
// The device itself carries no bytes: each job is sent by a send session of
// its own in the job's thread (driver/send_job.h), which opens the line. Opening the device checks
// that its URI can be used and that a local device is there, so a missing
// adapter stops the printer and its jobs wait until it is back. Listing the
// devices gives the serial ports by their /dev/serial/by-id names.
#pragma once

#include <string>
#include <vector>

namespace penspool::server {

/// Registers the scheme with the framework; once, before the system starts.
void add_plotter_scheme();

/// The device URIs that were found missing since the last call, each once:
/// a job of each waits for its device.
std::vector<std::string> take_missing_devices();

/// Whether `uri` is a plotter device URI this application accepts: the
/// scheme "penspool" with options that can be used (the device may be
/// missing for now). False with
/// the reason in `reason` otherwise (the framework's own socket:// or usb://
/// devices among them).
bool usable_plotter_uri(const std::string& uri, std::string& reason);

}  // namespace penspool::server
