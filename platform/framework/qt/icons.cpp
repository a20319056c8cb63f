// The registry of module resources, and icons drawn from their pixel data.
#include "platform/framework/afx_qt.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstring>

namespace {

constexpr size_t MAX_MODULES = 8;
const AfxModuleResources *Modules[MAX_MODULES];
size_t ModuleCount = 0;

template <typename T, typename Match>
const T *FindIn(const T *const *list, size_t count, Match match) {
    for (size_t i = 0; i < count; ++i)
        if (list[i] && match(*list[i]))
            return list[i];
    return nullptr;
}

} // namespace

bool AfxRegisterResources(const AfxModuleResources *resources) {
    for (size_t i = 0; i < ModuleCount; ++i)
        if (Modules[i] == resources)
            return true;
    if (resources && ModuleCount < MAX_MODULES)
        Modules[ModuleCount++] = resources;
    return true;
}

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

const char *AfxFindVersionString(const char *key) {
    const AfxVersionInfo *version = AfxFindVersionInfo();
    if (!version || !key)
        return nullptr;
    for (size_t i = 0; i < version->string_count; ++i)
        if (std::strcmp(version->strings[i].key, key) == 0)
            return version->strings[i].value;
    return nullptr;
}

HICON AfxLoadIcon(UINT id) {
    // Loaded icons are shared and never freed, as a module's icons are.
    static std::map<UINT, HICON__> loaded;
    const AfxIconResource *resource = AfxFindIcon(id);
    if (!resource)
        return nullptr;
    auto inserted = loaded.emplace(id, HICON__{resource});
    return &inserted.first->second;
}

HICON CWinApp::LoadIcon(UINT id) const {
    return AfxLoadIcon(id);
}

QPixmap AfxIconPixmap(HICON icon, int width, int height) {
    if (!icon || !icon->resource)
        return QPixmap();
    const AfxIconResource &r = *icon->resource;
    QImage image(reinterpret_cast<const uchar *>(r.argb), r.width, r.height,
                 r.width * static_cast<int>(sizeof(uint32_t)), QImage::Format_ARGB32);
    return QPixmap::fromImage(
        image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QIcon AfxQIcon(HICON icon) {
    if (!icon || !icon->resource)
        return QIcon();
    return QIcon(AfxIconPixmap(icon, icon->resource->width, icon->resource->height));
}
