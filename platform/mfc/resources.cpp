// The program's resources: templates, strings, icons, version.
#include "platform/mfc/resources.h"

namespace {

// Looks up resources by id in the one module the program has set. The module is held by pointer,
// not copied, so it must outlive every lookup and every template or icon record returned.
const ResourceModule* currentModule = nullptr;

template <typename T>
const T* FindById(std::span<const T> table, UINT id) {
    // A linear search in table order: with duplicate ids, the first entry is found.
    for (const T& entry : table)
        if (entry.id == id) return &entry;
    return nullptr;
}

}  // namespace

void AfxSetResourceHandle(const ResourceModule* module) { currentModule = module; }

const ResourceModule* AfxGetResourceHandle() { return currentModule; }

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    return currentModule ? FindById(currentModule->dialogs, id) : nullptr;
}

const IconResource* AfxFindIconResource(UINT id) {
    return currentModule ? FindById(currentModule->icons, id) : nullptr;
}

bool AfxLoadString(UINT id, std::string& text) {
    text.clear();
    const StringResource* entry = currentModule ? FindById(currentModule->strings, id) : nullptr;
    if (!entry || !entry->text) return false;
    text = entry->text;
    return true;
}
