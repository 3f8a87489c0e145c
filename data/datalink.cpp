// TDataLink: follows one data source and turns its events into the
// virtual calls a control overrides.
#include "data/datalink.h"

#include "data/datasource.h"
#include "firstfailure.h"


namespace nv {

// Passes the events of one data source on to a control through virtual calls, and keeps two flags,
// active_ and editing_, that sum up the dataset's state. UpdateState works both out afresh and
// calls a virtual only for a flag that changed. DataEvent runs it on state and activity events,
// and forwards the remaining events only while the link is active.
TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
    // Leaves the source's list, so that no event reaches a destroyed link.
    if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_) dataSource_->AddLink(this);
    // Runs once after both steps, so moving between two active sources calls ActiveChanged not at
    // all.
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

bool TDataLink::Edit() {
    if (dataSource_ && !editing_) dataSource_->Edit();
    // The flag is set by UpdateState when the dataset's state event arrives, so the answer tells
    // whether editing really began.
    return editing_;
}

void TDataLink::UpdateState() {
    const bool active = dataSource_ && dataSource_->Enabled() && DataSet() && DataSet()->Active();
    // A disabled source counts as inactive, which ends editing_ as well.
    const TDataSetState state = active ? DataSet()->State() : TDataSetState::dsInactive;
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    FirstFailure failure;
    if (active != active_) {
        // Stored before the call, so that an override sees the new value and a nested UpdateState
        // does not report it twice.
        active_ = active;
        failure.Run([this] { ActiveChanged(); });
    }
    if (editing != editing_) {
        editing_ = editing;
        failure.Run([this] { EditingChanged(); });
    }
    failure.Rethrow();
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
    switch (event) {
    case TDataEvent::deActiveChanged: UpdateState(); break;
    case TDataEvent::deStateChanged: {
        FirstFailure failure;
        failure.Run([this] { UpdateState(); });
        if (active_) DataSetChanged();
        failure.Rethrow();
        break;
    }
    case TDataEvent::deDataSetChanged:
        if (active_) DataSetChanged();
        break;
    case TDataEvent::deDataSetScrolled:
        if (active_) DataSetScrolled();
        break;
    case TDataEvent::deRecordChanged:
        if (active_) RecordChanged(field);
        break;
    case TDataEvent::deUpdateData:
        if (active_) UpdateData();
        break;
    case TDataEvent::deFocusControl:
        if (active_) FocusControl(field);
        break;
    case TDataEvent::deCheckBrowseMode:
        if (active_) CheckBrowseMode();
        break;
    }
}

}  // namespace nv
