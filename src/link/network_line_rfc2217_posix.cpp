// The RFC 2217 requests of a network line: the line settings, DTR and RTS,
// the modem-state reports, and the server's answers.
//
// How it works:
// - The server answers each request. gensio 2.6 hands an answer to the
//   oldest request still waiting, whatever it asked, so a request the server
//   never answers (DTR on ser2net over a pty) would take the answers of the
//   settings asked after it. So the line settings are asked only while no
//   other request waits, and DTR and RTS asked before the first settings go
//   out after them. network_set_line waits for its answers; DTR and RTS are
//   not waited for. A request with a callback that is still waiting when the
//   line goes leaves a small record behind in gensio; closing asks so that
//   every such request is answered (network_line_close_posix.cpp).
// - Opening asks for the line speed first, without waiting: gensio refuses
//   that when the server did not take RFC 2217. gensio waits up to 4 s at
//   open for the server to take it; a server that does not is still a telnet
//   line, without serial control.
// - ser2net masks its modem-state reports with the mask the client asks for,
//   the lines included, so the line asks for the lines and their changes.
#include <gensio/sergensio.h>

#include <cstdint>

#include "link/network_line.h"
#include "link/network_line_posix.h"

namespace penspool {

namespace gensio_line {

namespace {

/// The modem-state bits the line asks the server to report: the lines and
/// their changes. ser2net masks what it sends with this, lines included.
constexpr unsigned MODEM_REPORTS = SERGENSIO_MODEMSTATE_CTS_CHANGED |
                                   SERGENSIO_MODEMSTATE_DSR_CHANGED |
                                   SERGENSIO_MODEMSTATE_CD_CHANGED | SERGENSIO_MODEMSTATE_CTS |
                                   SERGENSIO_MODEMSTATE_DSR | SERGENSIO_MODEMSTATE_CD;

constexpr unsigned ALL_CONFIRMED = (1u << SETTING_COUNT) - 1;

void on_setting_answer(sergensio*, int err, unsigned value, void* which) {
    const Line::SettingAnswer& answer = *static_cast<const Line::SettingAnswer*>(which);
    Line& line = *answer.line;
    const unsigned setting = answer.setting;
    --line.waiting;
    if (err == 0 && setting < SETTING_COUNT && value == line.asked[setting])
        line.confirmed |= 1u << setting;
}

void send_output_wish(Line& line, OutputLine& wish, bool isDtr) {
    if (line.serial == nullptr || !wish.asked || wish.sent)
        return;
    int err = isDtr ? sergensio_dtr(line.serial, wish.wanted ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF,
                                    on_plain_answer, &line)
                    : sergensio_rts(line.serial, wish.wanted ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF,
                                    on_plain_answer, &line);
    if (err == 0) {
        ++line.waiting;
        wish.sent = true;
    }
}

bool wish_output(Line& line, OutputLine& wish, bool raised, bool isDtr) {
    if (line.serial == nullptr || line.gone)
        return false;
    if (!wish.asked || wish.wanted != raised)
        wish.sent = false;
    wish.asked = true;
    wish.wanted = raised;
    // Until the first settings have gone out, the wish waits for them.
    if (line.settingsAsked)
        send_output_wish(line, wish, isDtr);
    return true;
}

unsigned parity_code(std::int16_t parity) {
    return parity == 1   ? SERGENSIO_PARITY_ODD
           : parity == 2 ? SERGENSIO_PARITY_EVEN
                         : SERGENSIO_PARITY_NONE;
}

bool ask_setting(Line& line, Setting setting, unsigned value) {
    using Request = int (*)(sergensio*, unsigned, sergensio_done, void*);
    static constexpr Request REQUESTS[SETTING_COUNT] = {sergensio_baud, sergensio_datasize,
                                                        sergensio_parity, sergensio_stopbits};
    line.asked[setting] = value;
    line.answers[setting] = Line::SettingAnswer{.line = &line, .setting = setting};
    if (REQUESTS[setting](line.serial, value, on_setting_answer, &line.answers[setting]) != 0)
        return false;
    ++line.waiting;
    return true;
}

}  // namespace

void on_plain_answer(sergensio*, int, unsigned, void* data) {
    --static_cast<Line*>(data)->waiting;
}

void note_modem_state(Line& line, unsigned state) {
    line.modem.known = true;
    line.modem.cts = (state & SERGENSIO_MODEMSTATE_CTS) != 0;
    line.modem.dsr = (state & SERGENSIO_MODEMSTATE_DSR) != 0;
    line.modem.cd = (state & SERGENSIO_MODEMSTATE_CD) != 0;
}

void send_output_wishes(Line& line) {
    send_output_wish(line, line.dtr, true);
    send_output_wish(line, line.rts, false);
}

void start_serial_control(Line& line) {
    // Asking for the line speed is the first request: gensio refuses it when
    // the server did not take RFC 2217. Its answer is not waited for (nor
    // leaks gensio's record of it when the line goes first); it comes before
    // those of any later request.
    sergensio* serial = gensio_to_sergensio(line.io);
    if (serial != nullptr && sergensio_baud(serial, 0, nullptr, nullptr) == 0) {
        line.serial = serial;
        sergensio_modemstate(serial, MODEM_REPORTS);
    }
}

}  // namespace gensio_line

using namespace gensio_line;

bool network_set_line(Line& line, const LineSettings& settings, Nanos until) {
    if (line.serial == nullptr || line.gone)
        return false;
    // An earlier request that is still waiting would take these answers.
    if (!service_while_not(
            line, [&] { return line.waiting == 0 || line.gone; }, until) ||
        line.gone)
        return false;
    line.confirmed = 0;
    bool sent = ask_setting(line, BAUD, static_cast<unsigned>(settings.bitsPerSecond)) &&
                ask_setting(line, DATA_SIZE, static_cast<unsigned>(settings.dataBits)) &&
                ask_setting(line, PARITY, parity_code(settings.parity)) &&
                ask_setting(line, STOP_BITS, static_cast<unsigned>(settings.stopBits));
    line.settingsAsked = true;
    bool answered = service_while_not(
        line, [&] { return line.waiting == 0 || line.gone; }, until);
    send_output_wishes(line);
    return sent && answered && !line.gone && line.confirmed == ALL_CONFIRMED;
}

bool network_set_dtr(Line& line, bool raised) {
    return wish_output(line, line.dtr, raised, true);
}

bool network_set_rts(Line& line, bool raised) {
    return wish_output(line, line.rts, raised, false);
}

NetworkModemLines network_modem_lines(Line& line) {
    if (line.io != nullptr)
        pump(line);
    return line.modem;
}

}  // namespace penspool
