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

std::int16_t kit_start(const KitInstance& kit, std::int16_t bufferKb) {
    return kit.kit().start(kit.state(), bufferKb);
}
std::int16_t kit_stop(const KitInstance& kit) {
    return kit.kit().stop(kit.state());
}
std::int16_t kit_trap_break(const KitInstance& kit) {
    return kit.kit().trap_break(kit.state());
}
std::int16_t kit_break_pressed(const KitInstance& kit) {
    return kit.kit().break_pressed(kit.state());
}
std::int16_t kit_key_waiting(const KitInstance& kit) {
    return kit.kit().key_waiting(kit.state());
}
std::uint16_t kit_read_key(const KitInstance& kit) {
    return kit.kit().read_key(kit.state());
}
std::int16_t kit_port_absent(const KitInstance& kit, std::int16_t port) {
    return kit.kit().port_absent(kit.state(), port);
}
const char* kit_port_problem(const KitInstance& kit) {
    return kit.kit().port_problem(kit.state());
}
std::int16_t kit_open_port(const KitInstance& kit, std::int16_t port, std::uint8_t modemControl) {
    return kit.kit().open_port(kit.state(), port, modemControl);
}
std::int16_t kit_close_port(const KitInstance& kit, std::int16_t port) {
    return kit.kit().close_port(kit.state(), port);
}
std::int16_t kit_set_line(const KitInstance& kit, std::int16_t port, std::int16_t rateCode, std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits) {
    return kit.kit().set_line(kit.state(), port, rateCode, parity, dataBits, stopBits);
}
std::int16_t kit_enable_xon_xoff(const KitInstance& kit, std::int16_t port, std::int16_t lowMark, std::int16_t highMark) {
    return kit.kit().enable_xon_xoff(kit.state(), port, lowMark, highMark);
}
std::int16_t kit_dtr(const KitInstance& kit, std::int16_t port, std::int16_t mode) {
    return kit.kit().dtr(kit.state(), port, mode);
}
std::int16_t kit_flush_input(const KitInstance& kit, std::int16_t port) {
    return kit.kit().flush_input(kit.state(), port);
}
std::int16_t kit_send_byte(const KitInstance& kit, std::int16_t port, std::uint8_t byte) {
    return kit.kit().send_byte(kit.state(), port, byte);
}
std::int16_t kit_send_bytes(const KitInstance& kit, std::int16_t port, const std::uint8_t* bytes, std::int16_t n) {
    return kit.kit().send_bytes(kit.state(), port, bytes, n);
}
std::int16_t kit_wait_sent(const KitInstance& kit, std::int16_t port) {
    return kit.kit().wait_sent(kit.state(), port);
}
std::int16_t kit_receive_byte(const KitInstance& kit, std::int16_t port) {
    return kit.kit().receive_byte(kit.state(), port);
}
std::int16_t kit_cts(const KitInstance& kit, std::int16_t port) {
    return kit.kit().cts(kit.state(), port);
}
std::int16_t kit_dsr(const KitInstance& kit, std::int16_t port) {
    return kit.kit().dsr(kit.state(), port);
}
std::int16_t kit_cd(const KitInstance& kit, std::int16_t port) {
    return kit.kit().cd(kit.state(), port);
}

}  // namespace penspool
