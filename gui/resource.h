// Resource and command ids of the dialog program.
#pragma once

constexpr unsigned IDD_ABOUT = 100;
constexpr unsigned IDS_ABOUT_ITEM = 101;
constexpr unsigned IDD_MAIN = 102;
constexpr unsigned IDR_APP_ICON = 128;
constexpr unsigned IDM_ABOUT = 0x0010;
constexpr unsigned IDC_CONVERT = 4;
