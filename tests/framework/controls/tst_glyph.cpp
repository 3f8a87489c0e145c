// Tests of the glyph resources' reader: the outlines it takes, and the
// resources it refuses rather than drawing part of a picture.
#include "framework/controls/glyph.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace nv;

namespace {

TGlyph Read(const QTemporaryDir& dir, const QByteArray& text) {
    QFile file(dir.filePath(QStringLiteral("glyph")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(text);
    file.close();
    return TGlyph::FromResource(file.fileName());
}

}  // namespace

class TestGlyph : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void fillsTheOutlineOfEachPicture();
};

void TestGlyph::reads_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    const QByteArray pictures = "normal\nM 1 1 H 3 V 3 H 1 Z\ngreyed\nM 12 1 H 14 V 3 H 12 Z\n";
    QTest::newRow("squares") << "# a comment\nsize 22 11\n" + pictures << true;
    QTest::newRow("every command")
        << QByteArray(
               "size 22 11\nnormal\nM1,1 L 5 1 5 5 C 4 6 2 6 1 5 Z M 6 6 H 8 V 8 Z\n"
               "greyed\nM 12 1 L 16 1 16 5 Z\n")
        << true;
    QTest::newRow("no size") << pictures << false;
    QTest::newRow("an empty size") << "size 0 11\n" + pictures << false;
    QTest::newRow("no greyed picture")
        << QByteArray("size 22 11\nnormal\nM 1 1 H 3 V 3 Z\n") << false;
    QTest::newRow("an outline before its picture")
        << QByteArray("size 22 11\nM 1 1 H 3 Z\n") + pictures << false;
    QTest::newRow("a relative command") << "size 22 11\n" + pictures + "m 1 1 h 2 z\n" << false;
    QTest::newRow("a number without a command") << "size 22 11\n" + pictures + "1 1\n" << false;
    QTest::newRow("half a point") << "size 22 11\n" + pictures + "M 1 1 L 2\n" << false;
    QTest::newRow("a number after Z") << "size 22 11\n" + pictures + "M 1 1 L 2 2 Z 3\n" << false;
}

void TestGlyph::reads() {
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const TGlyph glyph = Read(dir, text);
    QCOMPARE(!glyph.IsNull(), read);
    if (read) QCOMPARE(glyph.PictureSize(), QSizeF(11, 11));
    QVERIFY(TGlyph::FromResource(dir.filePath(QStringLiteral("none"))).IsNull());
}

void TestGlyph::fillsTheOutlineOfEachPicture() {
    // A 2 x 2 square at (1, 1), the greyed one at (2, 2) of its own half,
    // drawn three times as large at 1.5 device pixels a logical one: from
    // 4.5 to 13.5 device pixels, put on whole ones (5 to 14), and from 9 to
    // 18; every pixel either ink or background.
    QTemporaryDir dir;
    const TGlyph glyph =
        Read(dir, "size 22 11\nnormal\nM 1 1 H 3 V 3 H 1 Z\ngreyed\nM 13 2 H 15 V 4 H 13 Z\n");
    QVERIFY(!glyph.IsNull());
    for (bool greyed : {false, true}) {
        QImage image(30, 30, QImage::Format_RGB32);
        image.setDevicePixelRatio(1.5);
        image.fill(Qt::white);
        QPainter painter(&image);
        glyph.Paint(painter, QPointF(0, 0), 3, greyed, Qt::black);
        painter.end();
        const int from = greyed ? 9 : 5, to = greyed ? 18 : 14;  // [from, to) in device pixels
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool inside = x >= from && x < to && y >= from && y < to;
                QVERIFY2(image.pixel(x, y) == (inside ? qRgb(0, 0, 0) : qRgb(255, 255, 255)),
                         qPrintable(QStringLiteral("%1 at %2, %3")
                                        .arg(greyed ? "greyed" : "normal")
                                        .arg(x)
                                        .arg(y)));
            }
    }
}

QTEST_MAIN(TestGlyph)
#include "tst_glyph.moc"
