// The host variable service: a variable is asked of the resident input
// service first and of the environment second. No such service exists on
// this platform, so the real one is never present; tests install a fake.
#pragma once

#include <cstdint>

namespace penspool {

/// The resident service's two operations.
struct HostService {
    /// True when the service answers.
    bool (*present)();
    /// Puts the value of `name` into `result` (of `size` bytes), or leaves it
    /// empty.
    void (*lookup)(char* result, const char* name, std::int16_t size);
};

/// The platform's service: never present.
const HostService& platform_host_service();
/// Makes `service` the one asked; returns the previous one.
const HostService& install_host_service(const HostService& service);

/// 0 when the resident input service is present, 1 when it is not.
std::int16_t input_service_present();
/// The VariableLookup installed by the program: service, then environment.
std::int16_t host_variable(char* result, const char* name, std::int16_t size);

}  // namespace penspool
