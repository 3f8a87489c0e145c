// Tests of the caption label: plain text, automatic size, background.
#include "framework/controls/label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QtTest>

using namespace nv;

// Drives a TLabel and checks the results on the QLabel behind its Widget(). One test reads the
// widget's properties once a caption is set; the other follows the width through changes of
// caption, font, parent and automatic size, taking the expected numbers from QFontMetrics rather
// than fixed pixels.
class TestControlsLabel : public QObject {
    Q_OBJECT

private slots:
    void captionShownAsTyped();
    void autoSizeFollowsCaptionAndFont();
};

void TestControlsLabel::captionShownAsTyped() {
    TLabel label(nullptr);
    label.SetCaption("&Nome <b>");
    auto* widget = qobject_cast<QLabel*>(label.Widget());
    QVERIFY(widget);
    QCOMPARE(widget->text(), QStringLiteral("&Nome <b>"));
    QCOMPARE(widget->textFormat(), Qt::PlainText);
    QVERIFY(widget->buddy() == nullptr);
    QVERIFY(widget->autoFillBackground());
    QCOMPARE(widget->backgroundRole(), QPalette::Window);
}

void TestControlsLabel::autoSizeFollowsCaptionAndFont() {
    // Declared before both labels, so it is destroyed after them.
    QWidget window;
    TLabel label(nullptr);
    label.Widget()->setParent(&window);
    label.SetBounds(8, 32, 45, 13);
    label.SetCaption("Cognome");
    QFontMetrics metrics(label.Widget()->font());
    // The 45 given to SetBounds has already given way to the width of the text.
    QCOMPARE(label.Width(), metrics.horizontalAdvance(QStringLiteral("Cognome")));
    QCOMPARE(label.Widget()->geometry(),
             QRect(8, 32, metrics.horizontalAdvance(QStringLiteral("Cognome")), metrics.height()));

    QFont bigger = window.font();
    bigger.setPixelSize(30);
    window.setFont(bigger);  // reaches the label through the parent
    QCOMPARE(label.Width(), QFontMetrics(bigger).horizontalAdvance(QStringLiteral("Cognome")));
    QCOMPARE(label.Left(), 8);

    // A label placed on its form after its caption was set takes the form's font.
    TLabel late(nullptr);
    late.SetCaption("Telefonino");
    late.Widget()->setParent(&window);
    QCOMPARE(late.Width(), QFontMetrics(bigger).horizontalAdvance(QStringLiteral("Telefonino")));

    // From here the bounds hold: the width stays 45 although the new caption needs more.
    label.SetAutoSize(false);
    label.SetBounds(8, 32, 45, 13);
    label.SetCaption("A much longer caption");
    QCOMPARE(label.Width(), 45);
}

QTEST_MAIN(TestControlsLabel)
#include "tst_label.moc"
