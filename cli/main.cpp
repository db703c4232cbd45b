#include "cli/pigmo_cmd.h"

int main(int argc, char** argv) { return RunPigmoCmd(argc, argv); }
