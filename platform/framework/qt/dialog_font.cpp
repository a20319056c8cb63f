// Dialog fonts: a Windows face name becomes a face installed here.
#include "platform/framework/qt/dialog_builder.h"

#include <QFontMetrics>

#include <cstring>

namespace {

struct FaceSubstitute {
    const char *windows_face;
    const char *candidates[4]; // the first one installed is used
};

// The Song faces are serif CJK faces; the sans ones stand in for the Hei faces.
const FaceSubstitute Substitutes[] = {
    {"宋体", {"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", nullptr}},
    {"新宋体", {"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", nullptr}},
    {"SimSun", {"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", nullptr}},
    {"NSimSun", {"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", nullptr}},
    {"黑体", {"Noto Sans CJK SC", "WenQuanYi Zen Hei", "Noto Serif CJK SC", nullptr}},
    {"SimHei", {"Noto Sans CJK SC", "WenQuanYi Zen Hei", "Noto Serif CJK SC", nullptr}},
    {"MS Shell Dlg", {"DejaVu Sans", "Noto Sans CJK SC", nullptr, nullptr}},
};

// The faces to try for a Windows face name, best first, ending with the name itself. Qt
// takes the first one installed. (Asking the font database beforehand instead makes
// style-sheet painting lose the face, so the list is left to Qt.)
QStringList FacesFor(const char *face) {
    QStringList faces;
    if (!face)
        return faces;
    for (const FaceSubstitute &substitute : Substitutes)
        if (std::strcmp(substitute.windows_face, face) == 0)
            for (const char *candidate : substitute.candidates)
                if (candidate)
                    faces << QString::fromUtf8(candidate);
    faces << QString::fromUtf8(face);
    return faces;
}

} // namespace

QFont AfxDialogFont(const char *face, int point_size, int weight, bool italic) {
    QFont font;
    const QStringList faces = FacesFor(face);
    if (!faces.isEmpty()) {
        font.setFamily(faces.first());
        font.setFamilies(faces);
    }
    font.setPointSize(point_size > 0 ? point_size : 9);
    // Classic weights run from 100 to 900 with 0 for the default, as Qt's do.
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    return font;
}

AfxDialogUnits AfxDialogUnitsOf(const QFont &font) {
    const QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded as the system rounds it.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return AfxDialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}
