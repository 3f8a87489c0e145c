// TFieldDataLink: the link of a control that shows one field of a data
// source (an edit box). Owned by its control; it finds the field by name
// whenever the dataset opens and reports a missing one prefixed with the
// control's name.
#pragma once

#include "data/datalink.h"

#include <functional>
#include <string>

namespace nv {

class TComponent;

class TFieldDataLink : public TDataLink {
public:
    // control: the control whose name prefixes "Field '%s' not found".
    explicit TFieldDataLink(TComponent* control);

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string name);
    TField* Field() const { return field_; }  // null while missing or closed
    // The field can be modified and the dataset can be modified.
    bool CanModify() const;
    // Asks to start editing the field; true when editing now.
    bool Edit();
    // The control's pending change.
    bool Modified() const { return modified_; }
    void Modified(bool m) { modified_ = m; }
    // Clears the mark and redisplays (Esc).
    void Reset();

    // The control's callbacks.
    std::function<void()> OnDataChange;     // show the field's value again
    std::function<void()> OnEditingChange;  // accepts typing or not
    std::function<void()> OnUpdateData;     // write the text into the field
    std::function<void()> OnActiveChange;   // opened or closed
    std::function<bool()> OnFocus;          // take the focus; true if it did

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;
    bool FocusControl(TField* field) override;

private:
    void UpdateField();

    TComponent* control_;
    std::string fieldName_;
    TField* field_ = nullptr;
    bool modified_ = false;
};

}  // namespace nv
