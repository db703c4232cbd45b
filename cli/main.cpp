// PigmoCmd's entry point.
#include <malloc.h>

#include "cli/pigmo_cmd.h"

int main(int argc, char** argv) {
    // One malloc arena for all threads: the stages' workers make few, large
    // allocations, and an arena of their own each would reserve 64 MB of
    // address space per thread, so that a run under an address-space limit
    // (ulimit -v) would fail for want of memory it never uses.
    mallopt(M_ARENA_MAX, 1);
    return RunPigmoCmd(argc, argv);
}
