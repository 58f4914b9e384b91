// A fixture for the transmission tests: the fake kit plays the plotter, the
// in-memory screen stands for the terminal, a process end throws instead of
// exiting, and every subsystem starts from its program-start state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/video.h"
#include "core/current_file.h"
#include "core/settings.h"
#include "link/serial_kit.h"
#include "status/status_screen.h"
#include "support/process_exit.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"
#include "transmit/exchange.h"
#include "transmit/filter.h"
#include "transmit/plot_origin.h"
#include "transmit/send_loop.h"

namespace penspool {

/// ESC "<PLOT ORIGIN", the parameter text and ";".
inline std::string directive(const std::string& parameters) {
    return std::string(ORIGIN_MARKER) + parameters + ";";
}

class TransmitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousKit = &install_serial_kit(fake_serial_kit());
        previousVideo = &install_video_services(memory_video_services());
        previousEnd = set_process_end_handler(throw_process_ended);
        fresh();
    }
    void TearDown() override {
        set_process_end_handler(previousEnd);
        install_video_services(*previousVideo);
        install_serial_kit(*previousKit);
    }

    /// A new plotter and every subsystem back at its program-start state.
    virtual void fresh() {
        reset_fake_kit();
        reset_memory_screen();
        reset_status_screen();
        reset_settings();
        reset_exchange();
        reset_filter();
        reset_plot_file();
    }

    /// Runs `bytes` through the filter in `state`, returns its result.
    static std::int16_t filter(const std::string& bytes, std::int16_t* state) {
        return filter_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::int16_t>(bytes.size()), state);
    }
    /// What the plotter has received so far.
    static const std::string& plotter() { return fake_kit().received; }
    /// The plotter answers "OH;" and "OP;" with these replies.
    static void plotter_answers(const std::string& hardClip, const std::string& scalePoints) {
        fake_kit_reply_after("OH;", hardClip);
        fake_kit_reply_after("OP;", scalePoints);
    }

    /// How often the modem lamps were refreshed (each refresh reads CTS).
    static int lamp_refreshes() { return fake_kit_call_count("kit_cts"); }

    const SerialKit* previousKit = nullptr;
    const VideoServices* previousVideo = nullptr;
    ProcessEndHandler previousEnd = nullptr;
};

}  // namespace penspool
