// Icons made of all the image sizes of an icon resource.
#include "platform/mfc/icon.h"

#include <map>
#include <memory>

#include "platform/mfc/resources.h"

// Builds an icon from its resource on first use and returns the same object from then on.
HICON AfxLoadIcon(UINT id) {
    static std::map<UINT, std::unique_ptr<IconObject>> loaded;
    auto found = loaded.find(id);
    if (found != loaded.end()) return found->second.get();

    const IconResource* resource = AfxFindIconResource(id);
    if (!resource) return nullptr;
    auto object = std::make_unique<IconObject>();
    for (const char* path : resource->images) object->icon.addFile(QString::fromUtf8(path));
    // A failed load is not stored, so a later call tries again.
    if (object->icon.availableSizes().isEmpty()) return nullptr;
    // The map holds pointers, so handles already given out stay valid as it grows.
    return loaded.emplace(id, std::move(object)).first->second.get();
}
