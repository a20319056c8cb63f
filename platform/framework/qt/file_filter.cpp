#include "platform/framework/qt/file_filter.h"

#include <QRegularExpression>
#include <QStringList>

// "*.*" means every file to the classic dialog, but only names with a dot to Qt; several
// patterns are separated by ';' there and by spaces here.
static QString QtPatterns(const QString &patterns) {
    QStringList out;
    for (QString pattern : patterns.split(';', Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        out << (pattern == "*.*" ? QStringLiteral("*") : pattern);
    }
    return out.join(' ');
}

// The label usually repeats the patterns in parentheses; Qt takes the patterns from a
// trailing parenthesis, so the label's own is replaced by the converted one.
static QString Label(QString text) {
    static const QRegularExpression trailing_patterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    return text.remove(trailing_patterns).trimmed();
}

QString AfxQtFileFilter(const char *filter) {
    if (!filter)
        return QString();
    const QStringList parts = QString::fromUtf8(filter).split('|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break; // "||" ends the list
        const QString patterns = QtPatterns(parts[i + 1]);
        if (patterns.isEmpty())
            continue;
        entries << QStringLiteral("%1 (%2)").arg(Label(parts[i]), patterns);
    }
    return entries.join(QStringLiteral(";;"));
}
