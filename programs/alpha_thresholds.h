// Each program's alpha threshold: pixels at or below it are transparent.
#pragma once

constexpr int kConsoleAlphaThreshold = 1;
constexpr int kDialogAlphaThreshold = 10;
