// Icons: one shared object per icon resource, made of all its image sizes,
// alive until the program ends (as icons loaded from resources are).
#pragma once

#include <QIcon>

#include "platform/mfc/win_types.h"

struct IconObject {
    QIcon icon;
};

using HICON = const IconObject*;
using HCURSOR = HICON;

// nullptr when the resource does not exist or none of its images loads.
HICON AfxLoadIcon(UINT id);
