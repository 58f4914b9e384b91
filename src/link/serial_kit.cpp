#include "link/serial_kit.h"

namespace penspool {

namespace {

// Until the program installs a real kit, every operation fails, so nothing
// can reach a port by accident.
std::int16_t fail_bytes(std::int16_t) {
    return -1;
}
const SerialKit NO_KIT = {
    .start = fail_bytes,
    .stop = [] { return std::int16_t{-1}; },
    .trap_break = [] { return std::int16_t{-1}; },
    .break_pressed = [] { return std::int16_t{0}; },
    .key_waiting = [] { return std::int16_t{0}; },
    .read_key = [] { return std::uint16_t{0}; },
    .port_absent = fail_bytes,
    .port_problem = [] { return ""; },
    .open_port = [](std::int16_t, std::uint8_t) { return std::int16_t{-1}; },
    .close_port = fail_bytes,
    .set_line = [](std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                   std::int16_t) { return std::int16_t{-1}; },
    .enable_xon_xoff = [](std::int16_t, std::int16_t, std::int16_t) { return std::int16_t{-1}; },
    .dtr = [](std::int16_t, std::int16_t) { return std::int16_t{0}; },
    .flush_input = fail_bytes,
    .send_byte = [](std::int16_t, std::uint8_t) { return std::int16_t{-1}; },
    .send_bytes = [](std::int16_t, const std::uint8_t*, std::int16_t) { return std::int16_t{-1}; },
    .wait_sent = fail_bytes,
    .receive_byte = fail_bytes,
    .cts = [](std::int16_t) { return std::int16_t{0}; },
    .dsr = [](std::int16_t) { return std::int16_t{0}; },
    .cd = [](std::int16_t) { return std::int16_t{0}; },
};
const SerialKit* installed = &NO_KIT;
const SerialKit& kit() {
    return *installed;
}

}  // namespace

const SerialKit& install_serial_kit(const SerialKit& next) {
    const SerialKit& previous = *installed;
    installed = &next;
    return previous;
}

std::int16_t kit_start(std::int16_t bufferKb) {
    return kit().start(bufferKb);
}
std::int16_t kit_stop() {
    return kit().stop();
}
std::int16_t kit_trap_break() {
    return kit().trap_break();
}
std::int16_t kit_break_pressed() {
    return kit().break_pressed();
}
std::int16_t kit_key_waiting() {
    return kit().key_waiting();
}
std::uint16_t kit_read_key() {
    return kit().read_key();
}
std::int16_t kit_port_absent(std::int16_t port) {
    return kit().port_absent(port);
}
const char* kit_port_problem() {
    return kit().port_problem();
}
std::int16_t kit_open_port(std::int16_t port, std::uint8_t modemControl) {
    return kit().open_port(port, modemControl);
}
std::int16_t kit_close_port(std::int16_t port) {
    return kit().close_port(port);
}
std::int16_t kit_set_line(std::int16_t port, std::int16_t rateCode, std::int16_t parity,
                          std::int16_t dataBits, std::int16_t stopBits) {
    return kit().set_line(port, rateCode, parity, dataBits, stopBits);
}
std::int16_t kit_enable_xon_xoff(std::int16_t port, std::int16_t lowMark, std::int16_t highMark) {
    return kit().enable_xon_xoff(port, lowMark, highMark);
}
std::int16_t kit_dtr(std::int16_t port, std::int16_t mode) {
    return kit().dtr(port, mode);
}
std::int16_t kit_flush_input(std::int16_t port) {
    return kit().flush_input(port);
}
std::int16_t kit_send_byte(std::int16_t port, std::uint8_t byte) {
    return kit().send_byte(port, byte);
}
std::int16_t kit_send_bytes(std::int16_t port, const std::uint8_t* bytes, std::int16_t n) {
    return kit().send_bytes(port, bytes, n);
}
std::int16_t kit_wait_sent(std::int16_t port) {
    return kit().wait_sent(port);
}
std::int16_t kit_receive_byte(std::int16_t port) {
    return kit().receive_byte(port);
}
std::int16_t kit_cts(std::int16_t port) {
    return kit().cts(port);
}
std::int16_t kit_dsr(std::int16_t port) {
    return kit().dsr(port);
}
std::int16_t kit_cd(std::int16_t port) {
    return kit().cd(port);
}

}  // namespace penspool
