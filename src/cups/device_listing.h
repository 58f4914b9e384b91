// The backend's answer to CUPS's device discovery (`lpinfo -v`, the web
// page's "Add printer"): one line for each serial port of the machine, in
// the form the print system reads from a backend run with no arguments:
//
//   CLASS URI "MAKE AND MODEL" "INFO" "DEVICE-ID" "LOCATION"
//   serial penspool:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A600-if00-port0 "Unknown"
//       "Plotter (PENSPOOL) on FTDI FT232R USB UART (ttyUSB0)" "" ""
//   serial penspool:/dev/ttyS0 "Unknown" "Plotter (PENSPOOL) on serial port ttyS0" "" ""
//
// A port is named by its first /dev/serial/by-id name where it has one, so
// the queue finds the same adapter whichever USB socket it is plugged into.
// Which plotter is behind a port is not known, so the make and model is
// "Unknown". In the quoted fields a quote and a backslash are written with a
// backslash before them and control characters as blanks.
#pragma once

#include <string>
#include <vector>

#include "link/port_list.h"

namespace penspool {

/// The device URI that names `device`: "penspool:" and the device with
/// every character but letters, digits, "-._~" and "/" percent-encoded, so
/// that parse_device_uri gives the device back.
std::string device_uri_for(const std::string& device);
/// The listing line of `port`, ending in a newline.
std::string device_listing_line(const SerialPort& port);
/// One line for each of `ports`; "" when there are none.
std::string format_device_listing(const std::vector<SerialPort>& ports);

}  // namespace penspool
