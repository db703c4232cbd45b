// The console tool PigmoCmd and its exit statuses.
#pragma once

// Exit statuses of PigmoCmd.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the image could not be read, converted, quantized or saved
constexpr int kExitUsage = 2;

// One run of the console tool: `PigmoCmd in /o out`. Messages go to standard
// output without a line break; arguments after the third are ignored.
int RunPigmoCmd(int argc, char** argv);
