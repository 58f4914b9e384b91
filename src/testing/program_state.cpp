#include "testing/program_state.h"

#include "core/messages.h"
#include "core/settings.h"
#include "driver/plot_queue.h"
#include "driver/spool.h"
#include "status/status_screen.h"
#include "support/host_service.h"
#include "support/locator.h"
#include "support/options.h"
#include "testing/fake_kit.h"
#include "testing/memory_screen.h"

namespace penspool {

void reset_program_state() {
    release_options();
    reset_plot_queue();
    reset_settings();
    reset_messages();
    reset_status_screen();
    reset_spool();
    set_variable_lookup(nullptr);
    install_host_service(platform_host_service());
    reset_fake_kit();
    reset_memory_screen();
}

}  // namespace penspool
