#include "link/serial_kit.h"

#include <utility>

namespace penspool {

namespace {

// Until the program installs a real kit, every operation fails, so nothing
// can reach a port by accident.
std::int16_t fail_port(void*, std::int16_t) {
    return -1;
}
std::int16_t refuse(void*) {
    return -1;
}
std::int16_t off(void*, std::int16_t) {
    return 0;
}
const SerialKit NO_KIT = {
    .create = [](const char*) -> void* { return nullptr; },
    .destroy = [](void*) {},
    .start = fail_port,
    .stop = refuse,
    .trap_break = refuse,
    .break_pressed = [](void*) { return std::int16_t{0}; },
    .key_waiting = [](void*) { return std::int16_t{0}; },
    .read_key = [](void*) { return std::uint16_t{0}; },
    .port_absent = fail_port,
    .port_problem = [](void*) { return ""; },
    .open_port = [](void*, std::int16_t, std::uint8_t) { return std::int16_t{-1}; },
    .close_port = fail_port,
    .set_line = [](void*, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                   std::int16_t) { return std::int16_t{-1}; },
    .enable_xon_xoff = [](void*, std::int16_t, std::int16_t,
                          std::int16_t) { return std::int16_t{-1}; },
    .dtr = [](void*, std::int16_t, std::int16_t) { return std::int16_t{0}; },
    .flush_input = fail_port,
    .send_byte = [](void*, std::int16_t, std::uint8_t) { return std::int16_t{-1}; },
    .send_bytes = [](void*, std::int16_t, const std::uint8_t*,
                     std::int16_t) { return std::int16_t{-1}; },
    .wait_sent = fail_port,
    .receive_byte = fail_port,
    .cts = off,
    .dsr = off,
    .cd = off,
};
const SerialKit* installed = &NO_KIT;

}  // namespace

const SerialKit& install_serial_kit(const SerialKit& next) {
    const SerialKit& previous = *installed;
    installed = &next;
    return previous;
}

// A kit without instances of its own (a test's few answers) gets no state.
KitInstance::KitInstance(const char* device)
    : kit_(installed),
      state_(installed->create != nullptr ? installed->create(device) : nullptr),
      owned_(true) {}
KitInstance::KitInstance(const SerialKit& kit, void* state)
    : kit_(&kit), state_(state), owned_(false) {}
KitInstance::~KitInstance() {
    release();
}
KitInstance::KitInstance(KitInstance&& other) noexcept
    : kit_(other.kit_), state_(std::exchange(other.state_, nullptr)), owned_(other.owned_) {}
KitInstance& KitInstance::operator=(KitInstance&& other) noexcept {
    if (this != &other) {
        release();
        kit_ = other.kit_;
        state_ = std::exchange(other.state_, nullptr);
        owned_ = other.owned_;
    }
    return *this;
}
void KitInstance::release() {
    if (owned_ && state_ != nullptr && kit_->destroy != nullptr)
        kit_->destroy(state_);
    state_ = nullptr;
}

}  // namespace penspool
