// PixmapFromXpmResource: the quoted strings of an XPM file are the rows that
// QPixmap's own XPM reader takes.
#include "framework/controls/xpmresource.h"

#include <QFile>

#include <vector>

namespace nv {

QPixmap PixmapFromXpmResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QPixmap();
    const QByteArray text = file.readAll();
    std::vector<QByteArray> rows;
    for (qsizetype at = 0;;) {
        const qsizetype open = text.indexOf('"', at);
        if (open < 0) break;
        const qsizetype close = text.indexOf('"', open + 1);
        if (close < 0) return QPixmap();
        rows.push_back(text.mid(open + 1, close - open - 1));
        at = close + 1;
    }
    if (rows.empty()) return QPixmap();
    std::vector<const char*> lines;
    lines.reserve(rows.size());
    for (const QByteArray& row : rows) lines.push_back(row.constData());
    return QPixmap(lines.data());
}

}  // namespace nv
