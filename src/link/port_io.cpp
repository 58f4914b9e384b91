/*
 * Chooses between the network and tty operation tables by device name.
 */
#include "link/port_io.h"

#include "link/network_line.h"

namespace penspool {

const PortIo& port_io_for(const char* device) {
    return is_network_device(device) ? network_port_io() : tty_port_io();
}

}  // namespace penspool
