#include "testing/program_state.h"

#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "cups/job_status.h"
#include "driver/plot_queue.h"
#include "driver/spool.h"
#include "link/serial_link.h"
#include "status/status_screen.h"
#include "support/files.h"
#include "support/host_service.h"
#include "support/locator.h"
#include "support/options.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"

namespace penspool {

void reset_program_state() {
    release_options();
    reset_plot_queue();
    if (plot_file().plotHandle >= 0)
        close_file(plot_file().plotHandle);
    reset_plot_file();
    reset_settings();
    reset_messages();
    reset_link();
    reset_status_screen();
    reset_spool();
    reset_job_status();
    set_variable_lookup(nullptr);
    install_host_service(platform_host_service());
    reset_fake_kit();
    reset_memory_screen();
}

}  // namespace penspool
