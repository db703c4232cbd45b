// The basic types, messages and command ids of the window layer.
#pragma once

#include <cstdint>

#include "platform/mfc/command_ids.h"

using BOOL = int;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr UINT LOWORD(WPARAM value) { return static_cast<UINT>(value & 0xFFFF); }
constexpr UINT HIWORD(WPARAM value) { return static_cast<UINT>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) { return (static_cast<WPARAM>(high & 0xFFFF) << 16) | (low & 0xFFFF); }

// Messages the layer sends to its windows.
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;

// Notification code of a clicked button, in the high word of WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;

// System commands.
constexpr UINT SC_CLOSE = 0xF060;

// Standard command ids besides IDOK and IDCANCEL.
constexpr UINT ID_FILE_OPEN = 57601;
constexpr UINT ID_HELP = 57670;

// System metrics.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

// The large icon size of the desktop style; SM_CXICON and SM_CYICON give it.
int GetSystemMetrics(int index);
