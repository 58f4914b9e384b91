// A fixture for the transmission tests: the doubles' fixture and a fresh send
// session, with the plot-origin directive written out, the filter fed from a
// text, and what the plotter received and how often the lamps were looked at.
#pragma once

#include <cstdint>
#include <string>

#include "support/files.h"
#include "testing/doubles_fixture.h"
#include "testing/fake_kit.h"
#include "transmit/filter.h"
#include "transmit/send_session.h"

namespace penspool {

/// ESC "<PLOT ORIGIN", the parameter text and ";".
inline std::string directive(const std::string& parameters) {
    return std::string(ORIGIN_MARKER) + parameters + ";";
}

class TransmitTest : public DoublesTest {
  protected:
    /// The doubles afresh, and a send that has not begun.
    void fresh() override {
        close_session_file();
        DoublesTest::fresh();
        session = SendSession{};
    }
    void TearDown() override {
        close_session_file();
        DoublesTest::TearDown();
    }
    /// Closes the plot file the session's test left open.
    void close_session_file() {
        if (session.file.plotHandle >= 0)
            close_file(session.file.plotHandle);
        session.file.plotHandle = -1;
    }
    /// Runs `bytes` through the filter in `state`, returns its result.
    SendResult filter(const std::string& bytes, std::int16_t* state) {
        return filter_bytes(session, reinterpret_cast<const std::uint8_t*>(bytes.data()),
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

    /// The send the test makes, fresh for each test.
    SendSession session;
};

}  // namespace penspool
