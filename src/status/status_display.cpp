#include "status/status_display.h"

#include "status/status_screen.h"

namespace penspool {

namespace {

// Null until a front end installs a display: the status screen then.
const StatusDisplay* installedDisplay = nullptr;

const StatusDisplay& installed() {
    return installedDisplay != nullptr ? *installedDisplay : status_screen_display();
}

}  // namespace

const StatusDisplay& install_status_display(const StatusDisplay& display) {
    const StatusDisplay& previous = installed();
    installedDisplay = &display;
    return previous;
}

void draw_status_screen() {
    installed().draw();
}
void show_progress() {
    installed().progress();
}
void show_modem_lamps() {
    installed().lamps();
}
void show_line_held() {
    installed().lineHeld();
}
void show_plotter_report(PlotterReport report, std::int32_t bytes) {
    installed().plotterReport(report, bytes);
}
void pause_until_key() {
    installed().pause();
}
Answer confirm_small_paper() {
    return installed().confirm_small_paper();
}
void clear_status_screen() {
    installed().clear();
}

}  // namespace penspool
