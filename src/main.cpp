/*
 * Hands the command line to run_program; returning from it normally exits with 0.
 */
#include "driver/program.h"

int main(int argc, char** argv) {
    penspool::run_program(argc, argv);
}
