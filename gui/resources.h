// The dialog program's resource table: its two dialogs, the About menu
// text, the application icon and the version record.
#pragma once

#include "platform/mfc/resources.h"

const ResourceModule& PigmoResources();
