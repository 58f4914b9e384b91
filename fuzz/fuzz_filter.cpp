// The output filter and the plot-origin directive: plot bytes go through the
// filter as the send loop hands them on, with the plotter's replies played by
// the fake kit and the user's answers on the in-memory screen.
//
// Input layout: a 9-byte header, then `replyLength` reply bytes, then
// `keyLength` screen keys, then the plot bytes. Header bytes:
//   0  flags: 1 longAxis, 2 ackNak, 4 originDirective off, 8 whole send loop
//      over a plot file (else 80-byte chunks straight into the filter),
//      bits 4-5 the model (7586B, HPGL2, HPLJET3, POSTSCRIPT)
//   1  framesLeft            2  syncChar            3  eomChar
//   4  refused sends before each byte is taken (low 4 bits)
//   5  a key pressed on the kit once 8 times this many bytes were received
//      (0: none)              6  which key (Q, q, Ctrl-C, P, x, Ctrl-Break)
//   7  replyLength           8  keyLength (low 4 bits)
// A plotter that has no reply left stays silent, and after a few silent reads
// the user presses Q, as a real user would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/current_file.h"
#include "core/settings.h"
#include "harness.h"
#include "link/serial_kit.h"
#include "support/files.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"
#include "transmit/filter.h"
#include "transmit/send_loop.h"
#include "transmit/send_session.h"

using namespace penspool;

namespace {

constexpr std::size_t HEADER = 9;
constexpr int SILENT_READS_BEFORE_QUIT = 3;
// The send loop repeats a long drawing once per frame; the user stops it
// after this many bytes so that an input cannot ask for hours of sending.
constexpr std::size_t MOST_BYTES_SENT = 4096;
constexpr std::int16_t MODELS[] = {4, 50, 51, 40};
constexpr std::uint16_t CTRL_C = 3;
constexpr const char* PLOT_NAME = "drawing.000";

int silentReads = 0;

std::int16_t receive_or_give_up(void* fake, std::int16_t port) {
    std::int16_t byte = fake_serial_kit().receive_byte(fake, port);
    if (byte >= 0) {
        silentReads = 0;
    } else if (++silentReads == SILENT_READS_BEFORE_QUIT) {
        fake_kit_press('Q');
    }
    return byte;
}

// The lamps read four lines before every byte; answered here from the fake's
// lines without its call log, which would otherwise take most of the time.
std::int16_t line(bool on) {
    return on ? -1 : 0;
}
std::int16_t quiet_cts(void* fake, std::int16_t) {
    return line(static_cast<FakeKit*>(fake)->cts);
}
std::int16_t quiet_dsr(void* fake, std::int16_t) {
    return line(static_cast<FakeKit*>(fake)->dsr);
}
std::int16_t quiet_cd(void* fake, std::int16_t) {
    return line(static_cast<FakeKit*>(fake)->cd);
}
std::int16_t quiet_dtr(void* fake, std::int16_t port, std::int16_t mode) {
    if (mode == 2)
        return line(static_cast<FakeKit*>(fake)->dtr);
    return fake_serial_kit().dtr(fake, port, mode);
}

const SerialKit& impatient_kit() {
    static SerialKit kit = [] {
        SerialKit k = fake_serial_kit();
        k.receive_byte = receive_or_give_up;
        k.cts = quiet_cts;
        k.dsr = quiet_dsr;
        k.cd = quiet_cd;
        k.dtr = quiet_dtr;
        return k;
    }();
    return kit;
}

struct Header {
    std::uint8_t b[HEADER] = {};
};

void press_kit_key(const Header& h) {
    if (h.b[5] == 0)
        return;
    std::size_t after = std::size_t{h.b[5]} * 8;
    switch (h.b[6] % 6) {
        case 0:
            fake_kit_press_after_bytes(after, 'Q');
            break;
        case 1:
            fake_kit_press_after_bytes(after, 'q');
            break;
        case 2:
            fake_kit_press_after_bytes(after, CTRL_C);
            break;
        case 3:
            fake_kit_press_after_bytes(after, 'P');
            break;
        case 4:
            fake_kit_press_after_bytes(after, 'x');
            break;
        default:
            // Ctrl-Break: the kit's flag and a key of code 0 come together.
            fake_kit().breakPressed = true;
            fake_kit_press_after_bytes(after, 0);
            break;
    }
}

void set_up_settings(PlotSettings& s, const Header& h) {
    s.port = 1;
    s.baudCode = 7;
    s.baudRate = 9600;
    s.dataBits = 1;
    s.modemControl = 1;
    s.longAxis = (h.b[0] & 1) != 0 ? 1 : 0;
    s.ackNak = (h.b[0] & 2) != 0 ? 1 : 0;
    s.handshake = s.ackNak != 0 ? 2 : 0;
    s.originDirective = (h.b[0] & 4) != 0 ? 0 : 1;
    s.model = MODELS[(h.b[0] >> 4) & 3];
    s.framesLeft = h.b[1];
    s.syncChar = h.b[2];
    s.eomChar = h.b[3];
    s.defaultExtension.assign(".000");
    s.configPath.assign("NONE");
    default_settings() = s;
}

// The filter alone, fed as the send loop feeds it: one state for the whole
// pass, 80 bytes at a time, until a call does not end done.
SendResult filter_in_chunks(SendSession& session, std::string_view plot) {
    std::int16_t state = FILTER_SCAN;
    for (std::size_t at = 0; at < plot.size(); at += CHUNK_SIZE) {
        std::string_view chunk = plot.substr(at, CHUNK_SIZE);
        SendResult result =
            filter_bytes(session, reinterpret_cast<const std::uint8_t*>(chunk.data()),
                         static_cast<std::int16_t>(chunk.size()), &state);
        if (result.end != SendEnd::DONE)
            return result;
    }
    return {};
}

void send_whole_file(SendSession& session, std::string_view plot) {
    write_fuzz_file(PLOT_NAME, plot);
    PlotFileState& file = session.file;
    file.currentPlotName.assign(PLOT_NAME);
    file.plotHandle = open_for_reading(PLOT_NAME);
    fuzz_check(file.plotHandle >= 0, "the plot file opens");
    file.fileSize = static_cast<std::int32_t>(plot.size());
    file.bytesSent = 0;
    fake_kit_press_after_bytes(MOST_BYTES_SENT, 'Q');
    send_file(session);
    close_file(file.plotHandle);
    file.plotHandle = -1;
}

void send(const std::uint8_t* data, std::size_t size) {
    Header h;
    for (std::size_t i = 0; i < HEADER && i < size; ++i) h.b[i] = data[i];
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    rest.remove_prefix(size < HEADER ? size : HEADER);
    std::string_view replies = rest.substr(0, h.b[7]);
    rest.remove_prefix(replies.size());
    std::string_view keys = rest.substr(0, h.b[8] & 0x0F);
    rest.remove_prefix(keys.size());
    std::string_view plot = rest;

    install_serial_kit(impatient_kit());
    silentReads = 0;
    fake_kit().refuseNext = h.b[4] & 0x0F;
    fake_kit_reply(std::string(replies));
    press_kit_key(h);
    for (char k : keys) push_key(static_cast<unsigned char>(k));
    SendSession session;
    set_up_settings(session.settings, h);

    if ((h.b[0] & 8) != 0) {
        send_whole_file(session, plot);
        return;
    }
    SendResult result = filter_in_chunks(session, plot);
    // Without the directive nothing is held back or replaced: a pass that
    // went through delivers the plot bytes exactly.
    if (session.settings.originDirective == 0 && result.end == SendEnd::DONE) {
        fuzz_check(fake_kit().received == plot, "the plotter receives the plot bytes exactly");
    }
}

}  // namespace

PENSPOOL_FUZZ_TARGET(send, empty_standard_input)
