// TDataLink: follows one data source and turns its events into the
// virtual calls a control overrides.
#include "data/datalink.h"

#include "data/datasource.h"

#include <exception>

namespace nv {

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
    if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_) dataSource_->AddLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

bool TDataLink::Edit() {
    if (dataSource_ && !editing_) dataSource_->Edit();
    return editing_;
}

void TDataLink::UpdateState() {
    const bool active = dataSource_ && dataSource_->Enabled() && DataSet() && DataSet()->Active();
    const TDataSetState state = active ? DataSet()->State() : TDataSetState::dsInactive;
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    std::exception_ptr first;
    if (active != active_) {
        active_ = active;
        try {
            ActiveChanged();
        } catch (...) {
            first = std::current_exception();
        }
    }
    if (editing != editing_) {
        editing_ = editing;
        try {
            EditingChanged();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
    switch (event) {
    case TDataEvent::deActiveChanged:
        UpdateState();
        break;
    case TDataEvent::deStateChanged: {
        std::exception_ptr first;
        try {
            UpdateState();
        } catch (...) {
            first = std::current_exception();
        }
        if (active_) DataSetChanged();
        if (first) std::rethrow_exception(first);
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
