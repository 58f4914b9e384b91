#include "testing/fake_kit.h"

#include <algorithm>
#include <initializer_list>

namespace penspool {

namespace {

FakeKit shared;

FakeKit& fake_of(void* self) {
    return *static_cast<FakeKit*>(self);
}

void log_call(FakeKit& state, const char* name, std::initializer_list<int> args = {}) {
    std::string entry = name;
    entry += '(';
    for (int arg : args) {
        if (entry.back() != '(')
            entry += ',';
        entry += std::to_string(arg);
    }
    entry += ')';
    state.calls.push_back(entry);
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void queue_reply(FakeKit& state, const std::string& bytes) {
    for (char c : bytes) state.replies.push_back(static_cast<std::uint8_t>(c));
}

// Releases, in script order, every pending reply whose condition `ready` holds.
template <typename Ready>
void release_replies(FakeKit& state, Ready ready) {
    auto& pending = state.pendingReplies;
    for (auto it = pending.begin(); it != pending.end();) {
        if (ready(*it)) {
            queue_reply(state, it->bytes);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

void release_keys(FakeKit& state) {
    auto& pending = state.pendingKeys;
    for (auto it = pending.begin(); it != pending.end();) {
        if (state.received.size() >= it->afterBytes && state.keyPolls >= it->afterPolls) {
            state.keys.push_back(it->code);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

// Data fills the buffer; an ESC "." and a letter is a query or the discard,
// taken off the line as the plotter's I/O processor does. ESC and "." are
// held back until the letter shows what they are.
void buffer_data(FakePlotterBuffer& b, int count) {
    for (int i = 0; i < count; ++i) {
        if (b.held < b.size) {
            ++b.held;
        } else {
            ++b.lost;
            b.ioError = 16;
        }
    }
}

void draw_from_buffer(FakePlotterBuffer& b, int most) {
    int drawn = b.held < most ? b.held : most;
    b.held -= drawn;
    b.drawn += drawn;
}

void answer_query(FakeKit& state, FakePlotterBuffer& b, std::uint8_t letter) {
    if (letter == 'B' || letter == 'O')
        draw_from_buffer(b, b.drawnPerQuery);
    if (letter == 'K') {
        b.held = 0;
        b.drawnAtDiscard = b.drawn;
        ++b.discards;
        return;
    }
    if (b.silent)
        return;
    if (letter == 'B' && !b.answerB.empty()) {
        queue_reply(state, b.answerB);
        return;
    }
    int answer = letter == 'B'   ? b.size - b.held
                 : letter == 'O' ? (b.held == 0 ? 8 : 0)
                                 : b.ioError;
    if (letter == 'E')
        b.ioError = 0;
    queue_reply(state, std::to_string(answer) + "\r");
}

void feed_plotter_buffer(FakeKit& state, std::uint8_t byte) {
    FakePlotterBuffer& b = state.buffer;
    if (b.errorLater != 0 && state.received.size() >= b.errorAfterBytes) {
        b.ioError = b.errorLater;
        b.errorLater = 0;
    }
    if (b.heldBack == 1 && byte == '.') {
        b.heldBack = 2;
        return;
    }
    if (b.heldBack == 2 && (byte == 'B' || byte == 'O' || byte == 'E' || byte == 'K')) {
        b.heldBack = 0;
        answer_query(state, b, byte);
        return;
    }
    buffer_data(b, b.heldBack);
    b.heldBack = 0;
    if (byte == 0x1B)
        b.heldBack = 1;
    else
        buffer_data(b, 1);
}

bool modem_holds_send(FakeKit& state) {
    return state.modemControl != 0 && (!state.cts || !state.dsr);
}

std::int16_t line(bool on) {
    return on ? -1 : 0;
}

std::int16_t start(void* self, std::int16_t bufferKb) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_start", {bufferKb});
    std::int16_t result = state.startResult.value_or(0);
    if (result == 0)
        state.started = true;
    return result;
}

std::int16_t stop(void* self) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_stop");
    if (!state.started)
        return -1;
    state.started = false;
    state.portOpen = false;
    return 0;
}

std::int16_t trap_break(void* self) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_trap_break");
    ++state.trapCount;
    return state.trapBreakResult.value_or(state.trapCount);
}

std::int16_t break_pressed(void* self) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_break_pressed");
    bool pressed = state.breakPressed;
    state.breakPressed = false;
    return pressed ? 1 : 0;
}

std::int16_t key_waiting(void* self) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_key_waiting");
    release_keys(state);
    if (!state.keys.empty())
        return -1;
    ++state.keyPolls;
    return 0;
}

std::uint16_t read_key(void* self) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_read_key");
    release_keys(state);
    if (state.keys.empty())
        return 0;
    std::uint16_t code = state.keys.front();
    state.keys.pop_front();
    return code;
}

std::int16_t port_absent(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_port_absent", {port});
    if (state.portAbsentResult)
        return *state.portAbsentResult;
    return port >= 2 ? -1 : 0;
}

std::int16_t open_port(void* self, std::int16_t port, std::uint8_t modemControl) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_open_port", {port, modemControl});
    if (state.openPortResult)
        return *state.openPortResult;
    if (state.portOpen)
        return -1;
    state.portOpen = true;
    state.openPort = port;
    state.modemControl = modemControl;
    state.dtr = state.rts = modemControl != 0;
    return 0;
}

std::int16_t close_port(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_close_port", {port});
    if (!state.portOpen || port != state.openPort)
        return -1;
    state.portOpen = false;
    return 0;
}

std::int16_t set_line(void* self, std::int16_t port, std::int16_t rateCode, std::int16_t parity,
                      std::int16_t dataBits, std::int16_t stopBits) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_set_line", {port, rateCode, parity, dataBits, stopBits});
    state.rateCode = rateCode;
    state.parity = parity;
    state.dataBits = dataBits;
    state.stopBits = stopBits;
    return state.setLineResult.value_or(0);
}

std::int16_t enable_xon_xoff(void* self, std::int16_t port, std::int16_t lowMark,
                             std::int16_t highMark) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_enable_xon_xoff", {port, lowMark, highMark});
    if (state.enableXonXoffResult)
        return *state.enableXonXoffResult;
    if (!state.portOpen)
        return -1;
    if (state.xonXoffOn)
        return -2;
    if (highMark < lowMark)
        return -3;
    state.xonXoffOn = true;
    return 0;
}

std::int16_t dtr(void* self, std::int16_t port, std::int16_t mode) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_dtr", {port, mode});
    if (mode == 0)
        state.dtr = false;
    if (mode == 1)
        state.dtr = true;
    return line(state.dtr);
}

std::int16_t flush_input(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_flush_input", {port});
    state.replies.clear();
    return 0;
}

// One byte offered to the plotter: true when it was taken.
bool offer(FakeKit& state, std::uint8_t byte) {
    ++state.sendAttempts;
    if (state.modemControl != 0)
        state.dtr = state.rts = true;
    bool refuse = state.refuseAll || state.xoff || modem_holds_send(state);
    if (!refuse && state.refuseNext > 0) {
        --state.refuseNext;
        refuse = true;
    }
    if (refuse) {
        ++state.refusals;
        return false;
    }
    state.received += static_cast<char>(byte);
    if (state.buffer.on)
        feed_plotter_buffer(state, byte);
    release_replies(state, [&state](const FakeReply& r) {
        return !r.trigger.empty() && ends_with(state.received, r.trigger);
    });
    return true;
}

bool line_gone(FakeKit& state) {
    return state.goneAfterBytes >= 0 &&
           state.received.size() >= static_cast<std::size_t>(state.goneAfterBytes);
}

std::int16_t send_byte(void* self, std::int16_t port, std::uint8_t byte) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_send_byte", {port, byte});
    if (line_gone(state))
        return KIT_LINE_GONE;
    return offer(state, byte) ? 0 : -1;
}

// Takes bytes until one is refused or, as the real kit stops sending when a
// key comes, until a key is waiting.
std::int16_t send_bytes(void* self, std::int16_t port, const std::uint8_t* bytes, std::int16_t n) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_send_bytes", {port, n});
    std::int16_t taken = 0;
    std::int16_t limit = state.runLimit > 0 && state.runLimit < n ? state.runLimit : n;
    while (taken < limit && !line_gone(state) && offer(state, bytes[taken])) {
        ++taken;
        release_keys(state);
        if (!state.keys.empty())
            break;
    }
    if (taken == 0 && line_gone(state))
        return KIT_LINE_GONE;
    return taken > 0 ? taken : -1;
}

std::int16_t wait_sent(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_wait_sent", {port});
    if (line_gone(state))
        return KIT_LINE_GONE;
    if (state.unsentWaits > 0) {
        --state.unsentWaits;
        return -1;
    }
    return 0;
}

std::int16_t receive_byte(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_receive_byte", {port});
    if (line_gone(state))
        return KIT_LINE_GONE;
    if (state.buffer.on)
        draw_from_buffer(state.buffer, state.buffer.drawnPerReceive);
    release_replies(state, [&state](const FakeReply& r) {
        return r.trigger.empty() && state.emptyReceives >= r.afterEmptyReceives;
    });
    bool held = state.modemControl != 0 && !state.dsr;
    if (held || state.replies.empty()) {
        ++state.emptyReceives;
        return -1;
    }
    std::uint8_t byte = state.replies.front();
    state.replies.pop_front();
    return byte;
}

std::int16_t cts(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_cts", {port});
    return line(state.cts);
}
std::int16_t dsr(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_dsr", {port});
    return line(state.dsr);
}
std::int16_t cd(void* self, std::int16_t port) {
    FakeKit& state = fake_of(self);
    log_call(state, "kit_cd", {port});
    return line(state.cd);
}

const SerialKit FAKE_KIT = {
    // A session made of the installed fake plays the fake of fake_kit(); a
    // test that wants a plotter of its own gives its session one.
    .create = [](const char* device) -> void* {
        shared.device = device;
        return &shared;
    },
    .destroy = [](void*) {},
    .start = start,
    .stop = stop,
    .trap_break = trap_break,
    .break_pressed = break_pressed,
    .key_waiting = key_waiting,
    .read_key = read_key,
    .port_absent = port_absent,
    .port_problem = [](void* self) { return fake_of(self).portProblem.c_str(); },
    .open_port = open_port,
    .close_port = close_port,
    .set_line = set_line,
    .enable_xon_xoff = enable_xon_xoff,
    .dtr = dtr,
    .flush_input = flush_input,
    .send_byte = send_byte,
    .send_bytes = send_bytes,
    .wait_sent = wait_sent,
    .receive_byte = receive_byte,
    .cts = cts,
    .dsr = dsr,
    .cd = cd,
};

}  // namespace

FakeKit& fake_kit() {
    return shared;
}
void reset_fake_kit() {
    shared = FakeKit{};
}
const SerialKit& fake_serial_kit() {
    return FAKE_KIT;
}

const SerialKit& use_fake_kit() {
    reset_fake_kit();
    return install_serial_kit(FAKE_KIT);
}

void fake_kit_reply(const std::string& text) {
    queue_reply(shared, text);
}

void fake_kit_reply_after(const std::string& trigger, const std::string& text) {
    shared.pendingReplies.push_back({.bytes = text, .trigger = trigger, .afterEmptyReceives = 0});
}

void fake_kit_reply_after_empty_receives(int count, const std::string& text) {
    shared.pendingReplies.push_back({.bytes = text, .trigger = {}, .afterEmptyReceives = count});
}

void fake_kit_press(std::uint16_t code) {
    shared.keys.push_back(code);
}

void fake_kit_press_after_bytes(std::size_t count, std::uint16_t code) {
    shared.pendingKeys.push_back({.code = code, .afterBytes = count, .afterPolls = 0});
}

void fake_kit_press_after_polls(int count, std::uint16_t code) {
    shared.pendingKeys.push_back({.code = code, .afterBytes = 0, .afterPolls = count});
}

void fake_kit_press_break() {
    shared.breakPressed = true;
    shared.keys.push_back(0);
}

int fake_kit_call_count(const std::string& name) {
    const std::string prefix = name + "(";
    return static_cast<int>(
        std::count_if(shared.calls.begin(), shared.calls.end(),
                      [&](const std::string& c) { return c.starts_with(prefix); }));
}

}  // namespace penspool
