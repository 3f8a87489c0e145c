// Pictures compiled into the program as XPM text resources (the navigator's
// glyphs, the program's icon), read without Qt's image-format plugins, whose
// discovery would cost start-up time.
#pragma once

#include <QPixmap>
#include <QString>

namespace nv {

// The picture in the XPM resource at path; a null pixmap when there is none.
QPixmap PixmapFromXpmResource(const QString& path);

}  // namespace nv
