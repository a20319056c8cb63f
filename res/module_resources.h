// The module's resources: the main window's dialog template, its icon, the About menu and
// the version information, registered with the framework as one table.
#pragma once

#include "platform/framework/afx_resources.h"
#include "res/resource.h"

extern const AfxDialogTemplate MainDialogTemplate;
extern const AfxIconResource MainIcon;
extern const AfxMenuResource AboutMenu;
extern const AfxVersionInfo VersionInfo;
extern const AfxModuleResources ModuleResources;
