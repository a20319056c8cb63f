// The registry of module resources: each module hands its tables over once, and lookups
// search them by id.
#include "platform/framework/afx_resources.h"

#include <cstring>

namespace {

// Keeps pointers to the modules' resource tables and answers lookups by scanning them in the order
// of registration. The tables are not copied, so they must outlive every lookup and every result
// taken from one. A module has to be registered before its resources can be found. The finders by
// id share one search helper, and version strings come through the version lookup.
constexpr size_t MAX_MODULES = 8;
const AfxModuleResources *Modules[MAX_MODULES];
size_t ModuleCount = 0;

// Null entries in a table are skipped before match sees them, and a count of 0 never touches the
// list.
template <typename T, typename Match>
const T *FindIn(const T *const *list, size_t count, Match match) {
    for (size_t i = 0; i < count; ++i)
        if (list[i] && match(*list[i]))
            return list[i];
    return nullptr;
}

} // namespace

bool AfxRegisterResources(const AfxModuleResources *resources) {
    // Registering the same tables again is harmless: they are recognised by address and take no
    // second slot.
    for (size_t i = 0; i < ModuleCount; ++i)
        if (Modules[i] == resources)
            return true;
    if (resources && ModuleCount < MAX_MODULES)
        Modules[ModuleCount++] = resources;
    return true;
}

// If two modules use the same id, the one registered first wins; the icon and menu lookups follow
// the same rule.
const AfxDialogTemplate *AfxFindDialogTemplate(UINT id) {
    for (size_t m = 0; m < ModuleCount; ++m)
        if (auto *found = FindIn(Modules[m]->dialogs, Modules[m]->dialog_count,
                                 [id](const AfxDialogTemplate &t) { return t.id == id; }))
            return found;
    return nullptr;
}

const AfxIconResource *AfxFindIcon(UINT id) {
    for (size_t m = 0; m < ModuleCount; ++m)
        if (auto *found = FindIn(Modules[m]->icons, Modules[m]->icon_count,
                                 [id](const AfxIconResource &i) { return i.id == id; }))
            return found;
    return nullptr;
}

const AfxMenuResource *AfxFindMenu(UINT id) {
    for (size_t m = 0; m < ModuleCount; ++m)
        if (auto *found = FindIn(Modules[m]->menus, Modules[m]->menu_count,
                                 [id](const AfxMenuResource &r) { return r.id == id; }))
            return found;
    return nullptr;
}

const AfxVersionInfo *AfxFindVersionInfo() {
    for (size_t m = 0; m < ModuleCount; ++m)
        if (Modules[m]->version)
            return Modules[m]->version;
    return nullptr;
}

// Searches just the first module that has version info, so a key found only in a later module
// gives nullptr. Keys must match exactly, including case.
const char *AfxFindVersionString(const char *key) {
    const AfxVersionInfo *version = AfxFindVersionInfo();
    if (!version || !key)
        return nullptr;
    for (size_t i = 0; i < version->string_count; ++i)
        if (std::strcmp(version->strings[i].key, key) == 0)
            return version->strings[i].value;
    return nullptr;
}
