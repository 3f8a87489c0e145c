// pngtorgba: writes a PNG picture as its raw pixels, four bytes each (red,
// green, blue, alpha, not premultiplied), row by row. Run at build time on
// the renders of the icon's drawing, it makes the window icon's pictures
// that the program carries compiled in and reads at start-up without image
// plugins or decoding.
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pngtorgba IN.png OUT\n");
        return 2;
    }
    const QImage image =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        std::fprintf(stderr, "pngtorgba: cannot read %s\n", argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int y = 0; written && y < image.height(); ++y) {
        const qint64 length = qint64(image.width()) * 4;
        written =
            out.write(reinterpret_cast<const char*>(image.constScanLine(y)), length) == length;
    }
    if (!written || !out.flush()) {
        std::fprintf(stderr, "pngtorgba: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
