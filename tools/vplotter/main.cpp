#include <cstdio>

#include "options.h"
#include "vplotter.h"

int main(int argc, char** argv) {
    using namespace penspool::vplotter;
    Options options;
    ParseOutcome outcome = parse_options(argc, argv, options);
    if (outcome.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (!outcome.ok) {
        std::fprintf(stderr, "vplotter: %s (see vplotter --help)\n", outcome.error.c_str());
        return EXIT_SETUP_FAILED;
    }
    return run_vplotter(options);
}
