/*
 * Gathers the module's resources into one constant table of pointers and counts, copying none of
 * them.
 */
#include "res/module_resources.h"

namespace {
const AfxDialogTemplate *const Dialogs[] = {&MainDialogTemplate};
const AfxIconResource *const Icons[] = {&MainIcon};
const AfxMenuResource *const Menus[] = {&AboutMenu};
} // namespace

const AfxModuleResources ModuleResources = {
    Dialogs, 1, Icons, 1, Menus, 1, &VersionInfo,
};
