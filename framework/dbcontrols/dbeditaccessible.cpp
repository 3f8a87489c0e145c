// The edit box as assistive technology meets it: its text, caret and
// selection, its words, and the edits that on-screen keyboards and
// dictation tools make, which go through the box as typing does.
#include "dbeditwidget.h"

#include "framework/dbcontrols/dbedit.h"

#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QFontMetrics>

#include <algorithm>

namespace nv {

namespace {

// The kinds of character that the word finder tells apart: a word is a run
// of letters, digits and marks; a run of blanks, and a run of other
// characters ("+", "(", "-"), each is a piece of its own.
enum class Kind { Word, Blank, Other };

int StepForward(const QString& text, int at) {
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()
               ? at + 2
               : at + 1;
}

int StepBack(const QString& text, int at) {
    return at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate() ? at - 2
                                                                                      : at - 1;
}

Kind KindAt(const QString& text, int at) {
    char32_t ch = text[at].unicode();
    if (StepForward(text, at) == at + 2) ch = QChar::surrogateToUcs4(text[at], text[at + 1]);
    if (QChar::isLetterOrNumber(ch) || QChar::isMark(ch)) return Kind::Word;
    if (QChar::isSpace(ch)) return Kind::Blank;
    return Kind::Other;
}

struct Span {
    int start;
    int end;
};

// The piece of the text at the offset, 0 <= offset < size. Each step moves
// by at least one character, so the search ends.
Span PieceAt(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const int size = static_cast<int>(text.size());
    if (offset > 0 && text[offset].isLowSurrogate() && text[offset - 1].isHighSurrogate()) --offset;
    switch (type) {
    case QAccessible::CharBoundary: return {offset, StepForward(text, offset)};
    case QAccessible::WordBoundary: {
        const Kind kind = KindAt(text, offset);
        int start = offset;
        while (start > 0 && KindAt(text, StepBack(text, start)) == kind)
            start = StepBack(text, start);
        int end = StepForward(text, offset);
        while (end < size && KindAt(text, end) == kind) end = StepForward(text, end);
        return {start, end};
    }
    default: return {0, size};  // one line, one sentence as far as the box knows
    }
}

class DBEditAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
public:
    explicit DBEditAccessible(DBEditWidget* widget)
        : QAccessibleWidget(widget, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const bool editable = Box()->Editable();
        state.editable = editable;
        state.readOnly = !editable;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Line()->text();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value)
            Box()->EditText(0, characterCount(), text);
        else
            QAccessibleWidget::setText(t, text);
    }

    // --- Text ------------------------------------------------------------
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0 || !Line()->hasSelectedText()) return;
        *startOffset = Line()->selectionStart();
        *endOffset = Line()->selectionEnd();
    }
    int selectionCount() const override { return Line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index == 0) Line()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0) return;
        const int size = characterCount();
        startOffset = std::clamp(startOffset, 0, size);
        endOffset = std::clamp(endOffset, 0, size);
        Line()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Line()->cursorPosition(); }
    void setCursorPosition(int position) override { Line()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset) return {};
        return Line()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Line()->text().size()); }

    QRect characterRect(int offset) const override {
        const QString text = Line()->text();
        if (offset < 0 || offset >= text.size()) return {};
        // The caret's place tells where the text stands in the box (it
        // scrolls with a text longer than the box).
        const QFontMetrics metrics(Line()->font());
        const QRect caret = Widget()->CaretRect();
        const int origin =
            caret.center().x() - metrics.horizontalAdvance(text.left(Line()->cursorPosition()));
        const int x = origin + metrics.horizontalAdvance(text.left(offset));
        const QRect rect(x, caret.top(), metrics.horizontalAdvance(text.mid(offset, 1)),
                         caret.height());
        return QRect(Line()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Line()->mapFromGlobal(point);
        return Line()->rect().contains(local) ? Line()->cursorPositionAt(local) : -1;
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        Line()->setCursorPosition(endIndex);
        Line()->setCursorPosition(startIndex);
    }
    // The whole text is one run without attributes (a screen reader reads
    // a line run by run).
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        const QString text = Line()->text();
        if (type == QAccessible::NoBoundary) return Whole(text, startOffset, endOffset);
        if (offset < 0 || offset >= text.size()) return Nothing(offset, startOffset, endOffset);
        return Piece(text, PieceAt(text, offset, type), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        const QString text = Line()->text();
        if (type == QAccessible::NoBoundary || offset < 0 || offset > text.size())
            return Nothing(-1, startOffset, endOffset);
        const int start = offset == text.size() ? offset : PieceAt(text, offset, type).start;
        if (start == 0) return Nothing(0, startOffset, endOffset);
        return Piece(text, PieceAt(text, StepBack(text, start), type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        const QString text = Line()->text();
        if (type == QAccessible::NoBoundary || offset < 0 || offset >= text.size())
            return Nothing(offset < 0 ? -1 : static_cast<int>(text.size()), startOffset, endOffset);
        const int end = PieceAt(text, offset, type).end;
        if (end >= text.size()) return Nothing(end, startOffset, endOffset);
        return Piece(text, PieceAt(text, end, type), startOffset, endOffset);
    }

    // --- Editable text: as typing or a paste into the box ---------------------
    void deleteText(int startOffset, int endOffset) override {
        Box()->EditText(startOffset, endOffset, {});
    }
    void insertText(int offset, const QString& text) override {
        Box()->EditText(offset, offset, text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        Box()->EditText(startOffset, endOffset, text);
    }

private:
    DBEditWidget* Widget() const { return static_cast<DBEditWidget*>(widget()); }
    QLineEdit* Line() const { return Widget(); }
    TDBEdit* Box() const { return Widget()->Box(); }

    static QString Piece(const QString& text, Span span, int* startOffset, int* endOffset) {
        *startOffset = span.start;
        *endOffset = span.end;
        return text.mid(span.start, span.end - span.start);
    }
    static QString Whole(const QString& text, int* startOffset, int* endOffset) {
        return Piece(text, {0, static_cast<int>(text.size())}, startOffset, endOffset);
    }
    static QString Nothing(int at, int* startOffset, int* endOffset) {
        *startOffset = *endOffset = at;
        return {};
    }
};

QAccessibleInterface* DBEditFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QLineEdit")) return nullptr;
    auto* widget = dynamic_cast<DBEditWidget*>(object);
    return widget ? new DBEditAccessible(widget) : nullptr;
}

}  // namespace

void InstallDBEditAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(&DBEditFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace nv
