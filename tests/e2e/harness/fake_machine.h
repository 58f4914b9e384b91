// A small fake machine for the tests that list serial ports through
// PENSPOOL_SYSROOT: sysfs, /dev and /dev/serial/by-id as the kernel and udev
// lay them out, with nothing real behind them.
#pragma once

#include <string>

namespace penspool::e2e {

/// Under `root` (made as needed): a CDC-ACM device on USB, ttyACM0,
/// "Plotter Bridge" 2341:0043 with the by-id name usb-Plotter_Bridge-if00,
/// and a ttyS1 placeholder with no UART behind it.
void build_machine(const std::string& root);

}  // namespace penspool::e2e
