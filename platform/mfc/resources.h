// The program's resources: dialog templates, strings, icons and the version
// record. The program hands its table to the layer once, before the first
// dialog is made (AfxSetResourceHandle).
#pragma once

#include <span>
#include <string>

#include "platform/mfc/dialog_template.h"

struct StringResource {
    UINT id;
    const char* text;
};

// An icon made of images of several sizes, given as Qt resource paths.
struct IconResource {
    UINT id;
    std::span<const char* const> images;
};

struct VersionResource {
    const char* fileVersion;
    const char* productVersion;
    const char* fileDescription;
};

struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
    VersionResource version;
};

void AfxSetResourceHandle(const ResourceModule* module);
const ResourceModule* AfxGetResourceHandle();

// nullptr when no module is set or it has no such dialog.
const DialogTemplate* AfxFindDialogTemplate(UINT id);
const IconResource* AfxFindIconResource(UINT id);

// False, with `text` emptied, when the string does not exist.
bool AfxLoadString(UINT id, std::string& text);
