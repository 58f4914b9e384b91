// A fixture over the test doubles: the fake kit plays the plotter, the
// in-memory screen stands for the terminal, an ending process throws
// ProcessEnded instead of exiting, and the program's state starts from its
// program-start state and is left there. What was installed before comes
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "console/video.h"
#include "link/serial_kit.h"
#include "support/process_exit.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"
#include "testing/program_state.h"

namespace penspool {

class DoublesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousKit = &install_serial_kit(fake_serial_kit());
        previousVideo = &install_video_services(memory_video_services());
        previousEnd = set_process_end_handler(throw_process_ended);
        fresh();
    }
    void TearDown() override {
        reset_program_state();
        set_process_end_handler(previousEnd);
        install_video_services(*previousVideo);
        install_serial_kit(*previousKit);
    }

    /// A new plotter, a blank screen, and every subsystem back at its
    /// program-start state.
    virtual void fresh() { reset_program_state(); }

    const SerialKit* previousKit = nullptr;
    const VideoServices* previousVideo = nullptr;
    ProcessEndHandler previousEnd = nullptr;
};

}  // namespace penspool
