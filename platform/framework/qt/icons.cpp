// Icons drawn from the pixel data of the module's resources.
#include "platform/framework/qt/afx_qt.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <map>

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
