/*
 * Answers a variable lookup from the installed service and falls back to the environment when that
 * service is absent or leaves the area empty. A single pointer shared by the whole file holds the
 * service in use; installing one swaps the pointer, and later lookups follow it at once.
 */
#include "support/host_service.h"

#include <cstdlib>
#include <string_view>

#include "support/locator.h"

namespace penspool {

namespace {

bool never_present() {
    return false;
}
// Never called: the platform's service is never present.
void no_lookup(char*, const char*, std::int16_t) {}

const HostService PLATFORM_SERVICE = {never_present, no_lookup};

struct HostServiceState {
    const HostService* service = &PLATFORM_SERVICE;
};
HostServiceState state;

void copy_cut(char* result, std::string_view value, std::int16_t size) {
    std::size_t room = static_cast<std::size_t>(size - 1);
    std::size_t n = value.size() < room ? value.size() : room;
    value.copy(result, n);
    result[n] = '\0';
}

}  // namespace

const HostService& platform_host_service() {
    return PLATFORM_SERVICE;
}

const HostService& install_host_service(const HostService& service) {
    // Only the address is kept, so `service` must outlive its time as the installed one.
    const HostService& previous = *state.service;
    state.service = &service;
    return previous;
}

std::int16_t input_service_present() {
    return state.service->present() ? 0 : 1;
}

std::int16_t host_variable(char* result, const char* name, std::int16_t size) {
    if (name == nullptr)
        return LOOKUP_NOT_FOUND;
    if (result == nullptr || size <= 0) {
        // With no area only existence can be told: a variable set to an empty text is found here,
        // yet not found when an area is given.
        return std::getenv(name) != nullptr ? LOOKUP_FOUND : LOOKUP_NOT_FOUND;
    }
    // Emptied whether or not the service is asked, so that whatever the area
    // held before never reads as a value.
    result[0] = '\0';
    if (input_service_present() == 0) {
        state.service->lookup(result, name, size);
        result[size - 1] = '\0';
    }
    if (result[0] == '\0') {
        const char* value = std::getenv(name);
        if (value != nullptr)
            copy_cut(result, value, size);
    }
    return result[0] != '\0' ? LOOKUP_FOUND : LOOKUP_NOT_FOUND;
}

}  // namespace penspool
