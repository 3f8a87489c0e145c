// TDBEdit: a single-line edit box that shows and edits one field of a data
// source's current record. Owned by its form; it owns its field link and
// its QLineEdit. It starts an edit when the user types, writes its text into
// the field when it loses the focus or the dataset asks for pending text,
// and takes its length limit and alignment from the field.
#pragma once

#include "framework/controls/control.h"

#include <memory>
#include <string>

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;
class QString;

namespace nv {

class TDataSource;
class TField;
class TFieldDataLink;
class DBEditWidget;

class TDBEdit : public TControl {
public:
    explicit TDBEdit(TComponent* owner);
    ~TDBEdit() override;
    const char* ClassName() const override { return "TDBEdit"; }

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    const std::string& DataField() const;
    void SetDataField(std::string fieldName);
    TField* Field() const;  // null while missing or the dataset is closed

    // The box's own settings (the box never forbids editing by default).
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    int MaxLength() const { return maxLength_; }  // in characters; 0: none
    void SetMaxLength(int maxLength);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool autoSelect) { autoSelect_ = autoSelect; }

    // The box's pending change (set by every change of its text).
    bool Modified() const;
    // Whether the box accepts typing now.
    bool AcceptsTyping() const;
    // Whether the user can edit the box: typing accepted now, or starting
    // an edit. False for a read-only box or table, and with no field.
    bool Editable() const;
    QLineEdit* LineEdit() const;

    // Clipboard and undo requests; each asks to start editing first.
    void CutToClipboard();
    void PasteFromClipboard();
    void Undo();

    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override;  // DataSource
    void SetReference(std::string_view name, TComponent* target) override;
    void Loaded() override;

    // --- Called by the box's widget. ------------------------------------------
    // True when the event was dealt with here and the widget must not see it.
    bool HandleKey(QKeyEvent* event);
    bool HandleInputMethod(QInputMethodEvent* event);
    // Focus arrives: true when the user enters the box anew (not on a return
    // from another window or a menu). EnterDone runs after the widget's own
    // focus handling.
    bool Enter(QFocusEvent* event);
    void EnterDone(QFocusEvent* event);
    void Exit(QFocusEvent* event);
    void TextEdited();
    // A change that does not come from the keyboard (assistive technology):
    // the characters from start to end replaced with text, refused or
    // taken as typing is, within the length limit.
    void EditText(int start, int end, const QString& text);
    // The length limit in force for typed and pasted text (0: none), or 0
    // while the box shows its field's value.
    int InputLimit() const { return showing_ ? 0 : maxLength_; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void DataChange();
    void EditingChange();
    void ActiveChange();
    void UpdateData();
    bool TakeFocus();
    void UpdateReadOnly();
    void ShowText(const std::string& text);
    // Asks to start editing; false (and the failure reported) when the box
    // does not accept typing afterwards.
    bool EditCanModify();
    bool AcceptsText(const QString& text);
    DBEditWidget* Box() const;  // null once Qt has deleted the widget

    std::unique_ptr<TFieldDataLink> link_;
    bool readOnly_ = false;
    bool autoSelect_ = true;
    int ownMaxLength_ = 0;   // the box's own limit
    int maxLength_ = 0;      // in force: the own limit, or the field's size
    bool entered_ = false;   // the user is in the box (kept across window switches)
    bool retaking_ = false;  // taking the focus back after a failed write
    bool showing_ = false;   // the text is being set from the field
    bool destroying_ = false;
    bool editableShown_ = false;  // what assistive technology was last told
};

}  // namespace nv
