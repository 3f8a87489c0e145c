// pngtoxpm: writes a PNG picture as XPM text. Run at build time on the
// 32-pixel render of the icon's drawing, it makes the window icon that the
// program carries compiled in and reads at start-up without image plugins.
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pngtoxpm IN.png OUT.xpm\n");
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "pngtoxpm: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "XPM")) {
        std::fprintf(stderr, "pngtoxpm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
