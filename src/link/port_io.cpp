#include "link/port_io.h"

namespace penspool {

const PortIo& port_io_for(const char*) {
    return tty_port_io();
}

}  // namespace penspool
