// The message resource file: the input is the whole of plotutil.rsc. Every
// slot is then rendered with the arguments the program gives it, and the
// status screen, its paper question and the prompt are drawn from the
// replaced texts on the in-memory screen.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config/plotter_config.h"
#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "driver/command_line.h"
#include "harness.h"
#include "status/status_screen.h"
#include "testing/memory_screen.h"
#include "transmit/send_session.h"

using namespace penspool;

namespace {

// The arguments each slot is printed with: kinds and order as the program
// passes them, texts taken from the (replaced) table where the program does.
std::string render_with_program_arguments(int slot) {
    switch (slot) {
        case MSG_CONFIG_LINE:
            return render_message(slot, {message_text(MSG_NONE)});
        case MSG_PORT_LINE:
            return render_message(slot, {2, 9600, "NONE", 8, 1});
        case MSG_HANDSHAKE_LINE:
            return render_message(slot, {message_text(MSG_HANDSHAKE_XON_XOFF)});
        case MSG_DELAY:
            return render_message(slot, {50});
        case MSG_CANNOT_OPEN:
            return render_message(slot, {"C:/WORK/drawing.000"});
        case MSG_COMM_ERROR:
            return render_message(slot, {1, 5});
        case MSG_NO_PORT:
            return render_message(slot, {2});
        default:
            return render_message(slot);
    }
}

void check_slots() {
    for (int slot = 1; slot <= MESSAGE_COUNT; ++slot) {
        const char* text = message_text(slot);
        fuzz_check(std::strlen(text) < MESSAGE_SIZE, "a slot holds at most 79 characters");
        std::string shown = render_with_program_arguments(slot);
        if (std::strchr(text, '%') == nullptr) {
            fuzz_check(shown == text, "a text without placeholders is shown as it stands");
        }
    }
}

// The status screen for each handshake, as the per-file loop draws it.
void draw_screens() {
    char program[] = "penspool";
    char plot[] = "drawing";
    char* argv[] = {program, plot, nullptr};
    parse_command_line(2, argv);
    SendSession session;
    for (std::int16_t handshake = 0; handshake <= 2; ++handshake) {
        default_settings().handshake = handshake;
        default_settings().modemControl = handshake == 1 ? 0 : 1;
        default_settings().delay = static_cast<std::int16_t>(handshake * 25);
        read_plotter_config(session.settings);
        PlotFileState& file = session.file;
        file.currentPlotName.assign("C:/WORK/drawing.000");
        file.fileSize = 1000;
        file.bytesSent = 250 * handshake;
        draw_status_screen(session);
        show_progress(session);
        show_modem_lamps(session);
        clear_status_screen(session);
    }
    push_keys("ny");
    confirm_small_paper(session);
    confirm_small_paper(session);
    fuzz_check(memory_screen().offScreenCalls == 0, "no text is drawn off the screen");
}

void load(const std::uint8_t* data, std::size_t size) {
    write_fuzz_file(MESSAGE_FILE, std::string_view(reinterpret_cast<const char*>(data), size));
    load_messages();
    check_slots();
    draw_screens();
    print_message(MSG_PROMPT);
}

void set_up() {
    clear_fuzz_variable(CONFIG_VARIABLE);
    set_standard_input("");
}

}  // namespace

PENSPOOL_FUZZ_TARGET(load, set_up)
