#include "link/com_device.h"

#include <cstdlib>

namespace penspool {

std::string com_variable(int com) {
    return "PENSPOOL_COM" + std::to_string(com);
}

bool com_named_by_variable(int com) {
    const char* named = std::getenv(com_variable(com).c_str());
    return named != nullptr && named[0] != '\0';
}

std::string com_device_path(int com) {
    if (com_named_by_variable(com))
        return std::getenv(com_variable(com).c_str());
    return "/dev/ttyS" + std::to_string(com - 1);
}

}  // namespace penspool
