// TFieldDataLink: an edit box's link to one field — finding the field by
// name when the dataset opens, the changed mark, and the requests to write
// pending text and to take the focus.
#include "data/fielddatalink.h"

#include "core/component.h"
#include "data/dberror.h"
#include "data/field.h"
#include "firstfailure.h"


namespace nv {

TFieldDataLink::TFieldDataLink(TComponent* control) : control_(control) {}

void TFieldDataLink::SetFieldName(std::string name) {
    if (name == fieldName_) return;
    fieldName_ = std::move(name);
    FirstFailure failure;
    failure.Run([this] { UpdateField(); });
    RecordChanged(nullptr);
    failure.Rethrow();
}

void TFieldDataLink::UpdateField() {
    field_ = nullptr;
    if (!Active() || fieldName_.empty()) return;
    TField* found = DataSet()->FindField(fieldName_);
    if (!found) DatabaseErrorFmt("Field '%s' not found", fieldName_, control_);
    field_ = found;
}

bool TFieldDataLink::CanModify() const { return field_ && field_->CanModify(); }

bool TFieldDataLink::Edit() {
    if (CanModify()) TDataLink::Edit();
    return Editing() && CanModify();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
    FirstFailure failure;
    failure.Run([this] { UpdateField(); });
    if (OnActiveChange) OnActiveChange();
    RecordChanged(nullptr);
    failure.Rethrow();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::DataSetChanged() { RecordChanged(nullptr); }

void TFieldDataLink::DataSetScrolled() { RecordChanged(nullptr); }

void TFieldDataLink::RecordChanged(TField* field) {
    if (field && field != field_) return;
    if (OnDataChange) OnDataChange();
    modified_ = false;
}

void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    // The mark stays when the control's write fails, so it is tried again.
    if (field_ && OnUpdateData) OnUpdateData();
    modified_ = false;
}

bool TFieldDataLink::FocusControl(TField* field) {
    if (!field || field != field_ || !OnFocus) return false;
    return OnFocus();
}

}  // namespace nv
