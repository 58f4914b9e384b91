// Which device each COM port is. The PENSPOOL_COMn variables name them (a
// USB adapter, a by-id name, a pseudo-terminal); without one, COMn is the
// n-th mainboard port, /dev/ttyS(n-1).
#pragma once

#include <string>

namespace penspool {

/// The variable that names COMn's device: "PENSPOOL_COM2" for 2.
std::string com_variable(int com);
/// True when $PENSPOOL_COMn is set and not empty.
bool com_named_by_variable(int com);
/// The device of COMn: $PENSPOOL_COMn when set and not empty, else
/// /dev/ttyS(n-1).
std::string com_device_path(int com);

}  // namespace penspool
