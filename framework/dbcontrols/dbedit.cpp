// TDBEdit: the edit box's side of the editing cycle. The widget passes its
// keys and focus changes here; the field link passes the dataset's events.
#include "framework/dbcontrols/dbedit.h"

#include "data/datasource.h"
#include "data/field.h"
#include "data/fielddatalink.h"
#include "dbeditwidget.h"
#include "reportfailure.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <exception>
#include <limits>
#include <string>

namespace nv {

namespace {

int CodePoints(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

QString LeftCodePoints(const QString& text, int count) {
    std::u32string points;
    for (char32_t ch : text.toUcs4()) {
        if (static_cast<int>(points.size()) >= count) break;
        points.push_back(ch);
    }
    return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}

// A character that a key or input method types (not a control character).
bool IsTypedChar(char32_t ch) { return ch >= 32 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0); }

bool IsTypedText(const QString& text) {
    if (text.isEmpty()) return false;
    for (char32_t ch : text.toUcs4())
        if (!IsTypedChar(ch)) return false;
    return true;
}

// Keys other than typed characters that change the text.
bool IsEditingKey(const QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return true;
    if (key == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier)) return true;
    for (auto k : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
                   QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
                   QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine})
        if (e->matches(k)) return true;
    return false;
}

// Keeps typed and pasted text within the box's limit, counted in characters
// (code points, so that an emoji counts once). Text longer than the room
// left is cut, as a paste into a full box is. A text that is over the limit
// already (another program stored it) is never cut: characters can be
// deleted from it, and a change that would put characters in is refused
// with the beep.
class LengthLimit : public QValidator {
public:
    LengthLimit(TDBEdit* box, QLineEdit* edit) : QValidator(edit), box_(box) {
        QObject::connect(edit, &QLineEdit::textChanged, this,
                         [this](const QString& text) { previous_ = text; });
    }

    State validate(QString& input, int& pos) const override {
        const int limit = box_->InputLimit();
        if (limit <= 0 || CodePoints(input) <= limit) return Acceptable;
        // The part that this change put in: what lies between the text
        // common to the old and the new text at either end. The caret
        // stands after what was put in, so the common end lies after it
        // (a paste over a selection may end as the selection did).
        const QString& old = previous_;
        qsizetype prefix = 0;
        const qsizetype shorter = std::min(old.size(), input.size());
        const qsizetype caret = std::clamp<qsizetype>(pos, 0, input.size());
        while (prefix < shorter && prefix < caret && old[prefix] == input[prefix]) ++prefix;
        if (prefix > 0 && input[prefix - 1].isHighSurrogate()) --prefix;
        qsizetype suffix = 0;
        while (suffix < shorter - prefix && suffix < input.size() - caret &&
               old[old.size() - 1 - suffix] == input[input.size() - 1 - suffix])
            ++suffix;
        if (suffix > 0 && input[input.size() - suffix].isLowSurrogate()) --suffix;
        QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        if (inserted.isEmpty()) return Acceptable;  // a deletion
        const int kept = CodePoints(input) - CodePoints(inserted);
        if (kept >= limit) {
            QApplication::beep();
            return Invalid;  // the text stays as it was
        }
        inserted = LeftCodePoints(inserted, limit - kept);
        input = input.left(prefix) + inserted + input.right(suffix);
        pos = static_cast<int>(prefix + inserted.size());
        return Acceptable;
    }

private:
    TDBEdit* box_;
    QString previous_;  // the text before the change being checked
};

}  // namespace

DBEditWidget::DBEditWidget(TDBEdit* box) : box_(box) {
    // The box's limit is LengthLimit's; Qt's own (32,767 characters by
    // default) would cut a longer value as it is shown.
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new LengthLimit(box, this));
    connect(this, &QLineEdit::textEdited, this, [this] { box_->TextEdited(); });
}

bool DBEditWidget::event(QEvent* e) {
    // Claim the editing keys before they can act as shortcuts of the
    // window, also while the box does not accept typing yet. Shift+Esc
    // goes to the window first (the navigator's Cancel); when nothing
    // takes it, the box has it as Esc.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool escape = key->key() == Qt::Key_Escape && !(key->modifiers() & Qt::ShiftModifier);
        if (IsEditingKey(key) || escape || HeldShortcut(key)) {
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

QShortcut* DBEditWidget::HeldShortcut(const QKeyEvent* e) const {
    // While assistive technology is active, Qt hands each key press to it
    // first and delivers it to the box a moment later, but runs a shortcut
    // of the window at once: a navigator key pressed right after typing
    // would act before the last typed characters reach the box (Next would
    // post part of the text, and the rest would go into the next contact).
    // The box then takes the shortcut's key as a key press, which comes in
    // order with the typed ones, and runs the shortcut from there.
    if (!QAccessible::isActive()) return nullptr;
    const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::KeypadModifier;
    const bool functionKey = e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F35;
    if (!(modifiers & ~Qt::ShiftModifier) && e->key() != Qt::Key_Escape && !functionKey)
        return nullptr;  // a typed character
    // As the shortcut map matches: the key as pressed, then (for "+" and
    // the like, typed with Shift) without Shift.
    const QList<QShortcut*> shortcuts = window()->findChildren<QShortcut*>();
    for (const Qt::KeyboardModifiers tried : {modifiers, modifiers & ~Qt::ShiftModifier}) {
        const QKeySequence pressed(QKeyCombination(tried, Qt::Key(e->key())));
        for (QShortcut* shortcut : shortcuts)
            if (shortcut->isEnabled() && shortcut->context() == Qt::WindowShortcut &&
                shortcut->keys().contains(pressed))
                return shortcut;
    }
    return nullptr;
}

void DBEditWidget::keyPressEvent(QKeyEvent* e) {
    if (QShortcut* shortcut = HeldShortcut(e)) {
        // Held down, only a repeating shortcut acts again.
        if (!e->isAutoRepeat() || shortcut->autoRepeat()) emit shortcut->activated();
        e->accept();
        return;
    }
    if (!box_->HandleKey(e)) QLineEdit::keyPressEvent(e);
}

void DBEditWidget::inputMethodEvent(QInputMethodEvent* e) {
    if (!box_->HandleInputMethod(e)) QLineEdit::inputMethodEvent(e);
}

void DBEditWidget::focusInEvent(QFocusEvent* e) {
    const bool entering = box_->Enter(e);
    QLineEdit::focusInEvent(e);
    if (entering) box_->EnterDone(e);
}

void DBEditWidget::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    box_->Exit(e);
}

TDBEdit::TDBEdit(TComponent* owner)
    : TControl(owner), link_(std::make_unique<TFieldDataLink>(this)) {
    InstallDBEditAccessible();
    auto* edit = new DBEditWidget(this);
    // The box keeps taking input-method text while it refuses typing, so that
    // composed text can start an edit as a typed key does.
    edit->setReadOnly(true);
    edit->setAttribute(Qt::WA_InputMethodEnabled, true);
    SetWidget(edit);
    link_->OnDataChange = [this] { DataChange(); };
    link_->OnEditingChange = [this] { EditingChange(); };
    link_->OnUpdateData = [this] { UpdateData(); };
    link_->OnActiveChange = [this] { ActiveChange(); };
    link_->OnFocus = [this] { return TakeFocus(); };
}

TDBEdit::~TDBEdit() {
    destroying_ = true;
    link_.reset();  // leaves the data source before the widget goes
}

DBEditWidget* TDBEdit::Box() const { return static_cast<DBEditWidget*>(Widget()); }
QLineEdit* TDBEdit::LineEdit() const { return Box(); }

TDataSource* TDBEdit::DataSource() const { return link_->DataSource(); }

void TDBEdit::SetDataSource(TDataSource* source) {
    if (source) FreeNotification(source);
    link_->SetDataSource(source);
    DataChange();
}

const std::string& TDBEdit::DataField() const { return link_->FieldName(); }

void TDBEdit::SetDataField(std::string fieldName) {
    link_->SetFieldName(std::move(fieldName));  // the link shows the field's value
}

TField* TDBEdit::Field() const { return link_->Field(); }

void TDBEdit::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    UpdateReadOnly();
}

void TDBEdit::SetMaxLength(int maxLength) {
    ownMaxLength_ = maxLength < 0 ? 0 : maxLength;
    maxLength_ = ownMaxLength_;
}

bool TDBEdit::Modified() const { return link_->Modified(); }

bool TDBEdit::AcceptsTyping() const {
    return !readOnly_ && link_->Field() && link_->Editing() && link_->CanModify();
}

bool TDBEdit::Editable() const { return !readOnly_ && link_->Field() && link_->CanModify(); }

void TDBEdit::UpdateReadOnly() {
    DBEditWidget* box = Box();
    if (!box || destroying_) return;
    // Assistive technology reads the box as editable whenever typing would
    // edit it; the widget's own flag below says nothing to it.
    if (const bool editable = Editable(); editable != editableShown_) {
        editableShown_ = editable;
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.editable = true;
            changed.readOnly = true;
            QAccessibleStateChangeEvent event(box, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Typing is refused through the widget's read-only flag alone, which
    // keeps the normal window colours (it does not grey a line edit). Only
    // the box with the focus needs the flag to follow the table: keys and
    // composed text reach no other, and a box brings the flag up to date as
    // it takes the focus. A change of the flag repaints the box (its caret
    // comes or goes), so the others keep it set and stay as they are when
    // the state changes; the pointer over each still shows whether it
    // accepts typing.
    const bool accepts = AcceptsTyping();
    const bool readOnly = !(accepts && box->hasFocus());
    if (box->isReadOnly() != readOnly) {
        box->setReadOnly(readOnly);  // sets the pointer by the flag
        box->setAttribute(Qt::WA_InputMethodEnabled, true);
    }
    const Qt::CursorShape pointer = accepts ? Qt::IBeamCursor : Qt::ArrowCursor;
    if (box->cursor().shape() != pointer) box->setCursor(pointer);
}

void TDBEdit::ShowText(const std::string& text) {
    DBEditWidget* box = Box();
    if (!box) return;
    const QString shown = QString::fromStdString(text);
    // Setting the same text again would lose the caret and the selection.
    if (box->text() == shown) return;
    showing_ = true;
    box->setText(shown);
    showing_ = false;
    // A box without the focus shows the start of a text too long for it. The
    // box its window keeps the focus in counts as focused also while a
    // dialog holds the activation.
    if (box->window()->focusWidget() != box) box->setCursorPosition(0);
}

void TDBEdit::DataChange() {
    if (destroying_) return;
    DBEditWidget* box = Box();
    if (!box) return;
    TField* field = link_->Field();
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (field) {
        const TFieldType type = field->DataType();
        if (maxLength_ == 0 && (type == TFieldType::ftString || type == TFieldType::ftFixedChar))
            maxLength_ = field->Size();
        if (field->Alignment() == TAlignment::taRightJustify)
            alignment = Qt::AlignRight | Qt::AlignVCenter;
        if (field->Alignment() == TAlignment::taCenter)
            alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    }
    // Only what changed: setting the same alignment again repaints the box.
    if (box->alignment() != alignment) box->setAlignment(alignment);
    ShowText(!field                           ? std::string()
             : entered_ && link_->CanModify() ? field->Text()
                                              : field->DisplayText());
    link_->Modified(false);
    UpdateReadOnly();
}

void TDBEdit::EditingChange() {
    if (!destroying_) UpdateReadOnly();
}

void TDBEdit::ActiveChange() {
    // The limit taken from the field belongs to the field of that opening;
    // the link shows the record next.
    maxLength_ = ownMaxLength_;
}

void TDBEdit::UpdateData() {
    TField* field = link_->Field();
    DBEditWidget* box = Box();
    if (!field || !box || !link_->Modified()) return;
    field->SetText(box->text().toStdString());
    link_->Modified(false);
}

bool TDBEdit::TakeFocus() {
    DBEditWidget* box = Box();
    if (!box || !box->isVisible() || !box->isEnabled()) return false;
    box->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TDBEdit::EditCanModify() {
    if (readOnly_ || !link_->Field()) return false;
    try {
        return link_->Edit() && link_->CanModify();
    } catch (...) {
        ReportFailure(this);
        return false;
    }
}

bool TDBEdit::AcceptsText(const QString& text) {
    TField* field = link_->Field();
    if (!field) return true;
    for (char32_t ch : text.toUcs4())
        if (!field->IsValidChar(ch)) return false;
    return true;
}

bool TDBEdit::HandleKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // Drop the unwritten change; the dataset's state stays as it is.
        link_->Reset();
        DataChange();
        if (DBEditWidget* box = Box()) box->selectAll();
        event->accept();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();  // neither posts nor moves the focus
        return true;
    }
    bool edits = IsEditingKey(event);
    if (!edits && IsTypedText(event->text()) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (!AcceptsText(event->text())) {
            QApplication::beep();
            event->accept();
            return true;
        }
        edits = true;
    }
    if (edits && !EditCanModify()) {
        event->accept();
        return true;
    }
    return false;
}

bool TDBEdit::HandleInputMethod(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty() && event->preeditString().isEmpty()) return false;
    bool refused = false;
    if (!commit.isEmpty() && !AcceptsText(commit)) {
        QApplication::beep();
        refused = true;
    } else if (!EditCanModify()) {
        refused = true;
    }
    if (!refused) return false;
    // Let the widget drop its composition without taking the text.
    if (DBEditWidget* box = Box(); box && !box->isReadOnly()) {
        QInputMethodEvent clear;
        QApplication::sendEvent(box, &clear);
    }
    event->accept();
    return true;
}

bool TDBEdit::Enter(QFocusEvent* event) {
    UpdateReadOnly();  // the box with the focus takes typing while the table allows it
    const Qt::FocusReason reason = event->reason();
    if (retaking_ ||
        (entered_ && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)))
        return false;  // back after a failed write, from another window or a menu
    entered_ = true;
    link_->Modified(false);
    DataChange();  // the field read again, as edit text
    return true;
}

void TDBEdit::EnterDone(QFocusEvent* event) {
    DBEditWidget* box = Box();
    if (!box || !autoSelect_) return;
    // Entered by the keyboard or the window's activation: all selected. By a
    // click: the caret goes where the user clicked.
    if (event->reason() != Qt::MouseFocusReason) box->selectAll();
}

void TDBEdit::Exit(QFocusEvent* event) {
    UpdateReadOnly();
    const Qt::FocusReason reason = event->reason();
    // The window lost the activation or a menu opened: the user is still in
    // the box, and nothing is written.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    if (!entered_ || destroying_) return;
    try {
        UpdateData();
    } catch (...) {
        // Keep the change and the user in the box, then report.
        std::exception_ptr failure = std::current_exception();
        if (DBEditWidget* box = Box()) {
            retaking_ = true;
            box->setFocus(Qt::OtherFocusReason);
            retaking_ = false;
            box->selectAll();
            QTimer::singleShot(0, box, [this, failure] {
                try {
                    std::rethrow_exception(failure);
                } catch (...) {
                    ReportFailure(this);
                }
            });
        }
        return;
    }
    entered_ = false;
    DataChange();  // display text from now on
}

void TDBEdit::TextEdited() {
    if (!showing_) link_->Modified(true);
}

void TDBEdit::EditText(int start, int end, const QString& text) {
    DBEditWidget* box = Box();
    if (!box) return;
    auto clamp = [box, &start, &end] {
        const int length = static_cast<int>(box->text().size());
        start = std::clamp(start, 0, length);
        end = std::clamp(end, start, length);
    };
    clamp();
    if (start == end && text.isEmpty()) return;  // nothing to change
    if (!text.isEmpty() && !AcceptsText(text)) {
        QApplication::beep();
        return;
    }
    if (!EditCanModify()) return;
    clamp();  // starting an insertion empties the box
    // Through the widget's own editing, as a key or a paste: the length
    // limit applies and the box is marked as changed.
    box->setSelection(start, end - start);
    if (text.isEmpty())
        box->del();
    else
        box->insert(text);
}

void TDBEdit::CutToClipboard() {
    if (EditCanModify())
        if (DBEditWidget* box = Box()) box->cut();
}

void TDBEdit::PasteFromClipboard() {
    if (EditCanModify())
        if (DBEditWidget* box = Box()) box->paste();
}

void TDBEdit::Undo() {
    if (EditCanModify())
        if (DBEditWidget* box = Box()) box->undo();
}

namespace {

const PropertySetter<TDBEdit> kDBEditProperties[] = {
    {"DataField", [](TDBEdit& e, const StoredValue& v) { e.SetDataField(v.Text()); }},
    {"ReadOnly", [](TDBEdit& e, const StoredValue& v) { e.SetReadOnly(v.Boolean()); }},
    {"AutoSelect", [](TDBEdit& e, const StoredValue& v) { e.SetAutoSelect(v.Boolean()); }},
    {"AutoSize",
     [](TDBEdit&, const StoredValue& v) { (void)v.Boolean(); }},  // the stored height is kept
    {"MaxLength", [](TDBEdit& e, const StoredValue& v) { e.SetMaxLength(v.Integer()); }},
};

}  // namespace

bool TDBEdit::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kDBEditProperties, *this, name, value) ||
           TControl::SetProperty(name, value);
}

bool TDBEdit::IsReferenceProperty(std::string_view name) const { return name == "DataSource"; }

void TDBEdit::SetReference(std::string_view name, TComponent* target) {
    if (name != "DataSource") return;
    SetDataSource(ReferenceAs<TDataSource>(*this, name, target, "a data source"));
}

void TDBEdit::Loaded() {
    TControl::Loaded();
    DataChange();
}

void TDBEdit::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component != nullptr &&
        static_cast<TComponent*>(link_->DataSource()) == component)
        link_->SetDataSource(nullptr);
}

}  // namespace nv
