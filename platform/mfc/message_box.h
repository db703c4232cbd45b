// The application message box. Each program links one implementation: the
// dialog program shows a modal window, the console program writes the text
// and a line break to standard error.
#pragma once

#include <cstdint>

#include "platform/mfc/command_ids.h"

constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_ICONWARNING = 0x30;

int AfxMessageBox(const char* text, std::uint32_t type = MB_OK, std::uint32_t helpId = 0);
