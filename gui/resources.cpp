// The dialog program's resource table.
#include "gui/resources.h"

#include "gui/resource.h"
#include "gui/version.h"
#include "platform/mfc/win_types.h"

namespace {

// The base style of every push button in both dialogs; the About dialog's OK adds WS_GROUP to it.
constexpr DWORD kButtonStyle = BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP;

constexpr DialogItemTemplate kMainItems[] = {
    {ControlKind::PushButton, ID_FILE_OPEN, "Open", 0, 173, 179, 50, 14, kButtonStyle},
    {ControlKind::PushButton, IDC_CONVERT, "Convert to 256 colors", 0, 229, 179, 84, 14, kButtonStyle},
};

constexpr DialogItemTemplate kAboutItems[] = {
    {ControlKind::StaticIcon, IDC_STATIC, "", IDR_APP_ICON, 14, 14, 21, 20, SS_ICON | WS_VISIBLE},
    {ControlKind::StaticText, IDC_STATIC, kAboutVersionText, 0, 42, 14, 114, 8,
     SS_LEFT | SS_NOPREFIX | WS_VISIBLE | WS_GROUP},
    {ControlKind::StaticText, IDC_STATIC, kAboutFileVersionText, 0, 42, 26, 114, 8,
     SS_LEFT | WS_VISIBLE | WS_GROUP},
    {ControlKind::PushButton, IDOK, "OK", 0, 113, 41, 50, 14, kButtonStyle | WS_GROUP},
};

// Each dialog class finds its template by id, as CQuantDlg does with IDD_MAIN. The items must fit
// the size given here: Convert ends at 229 + 84 = 313 of 320 across and 179 + 14 = 193 of 200
// down.
constexpr DialogTemplate kDialogs[] = {
    {IDD_MAIN, 0, 0, 320, 200, 0x90CC0048, WS_EX_APPWINDOW, "Pigmo", "MS Shell Dlg", 8, kMainItems},
    {IDD_ABOUT, 0, 0, 170, 62, 0x80C800C8, 0, "About Pigmo", "MS Shell Dlg", 8, kAboutItems},
};

constexpr StringResource kStrings[] = {
    {IDS_ABOUT_ITEM, "&About Pigmo..."},
};

constexpr const char* kIconImages[] = {
    ":/icons/pigmo-256.png", ":/icons/pigmo-48.png", ":/icons/pigmo-32.png",
    ":/icons/pigmo-24.png",  ":/icons/pigmo-16.png",
};

constexpr IconResource kIcons[] = {
    {IDR_APP_ICON, kIconImages},
};

}  // namespace

const ResourceModule& PigmoResources() {
    // Built on the first call, which comes from the constructor of the global application object,
    // before main. A static inside the function is ready then, whatever order the globals of other
    // sources are built in.
    static const ResourceModule module = {kDialogs, kStrings, kIcons, {kVersion, kVersion, "Pigmo"}};
    return module;
}
