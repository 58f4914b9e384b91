/*
 * Passes the process arguments straight to run_backend, which never returns.
 */
#include "cups/backend.h"

int main(int argc, char** argv) {
    penspool::run_backend(argc, argv);
}
