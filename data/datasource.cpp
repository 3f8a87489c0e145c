// TDataSource: passes a dataset's events to the links that follow it, and
// the edit request from the controls to the dataset.
#include "data/datasource.h"

#include "data/datalink.h"
#include "firstfailure.h"

#include <algorithm>

namespace nv {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        try {
            link->SetDataSource(nullptr);
        } catch (...) {}
    }
    if (dataSet_) dataSet_->DetachDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // The old dataset is left while dataSet_ still points to it. The links are told last, so a
    // link that asks State() already sees the new dataset, or dsInactive after a null.
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AttachDataSource(this);
    UpdateLinks();
}

void TDataSource::SetEnabled(bool v) {
    if (v == enabled_) return;
    // Set before the links are told, because State() reads it: a disabled source reports
    // dsInactive even when its dataset is open.
    enabled_ = v;
    UpdateLinks();
}

TDataSetState TDataSource::State() const {
    if (!dataSet_ || !enabled_) return TDataSetState::dsInactive;
    return dataSet_->State();
}

void TDataSource::Edit() {
    // State() gives dsBrowse only when a dataset is set and the source is enabled, so dataSet_
    // needs no null check here. In dsEdit or dsInsert the call does nothing.
    if (autoEdit_ && State() == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TDataSource::AddLink(TDataLink* link) {
    // A link added twice would be told of each event twice.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::UpdateLinks() {
    TellEach(links_, [](TDataLink* link) { link->UpdateState(); });
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
    // The focus goes to one link at most, so this event leaves before the broadcast. The other
    // events reach the links even when the source is disabled.
    if (event == TDataEvent::deFocusControl) {
        FocusControl(field);
        return;
    }
    TellEach(links_, [&](TDataLink* link) { link->DataEvent(event, field); });
}

bool TDataSource::FocusControl(TField* field) {
    if (!enabled_) return false;
    const std::vector<TDataLink*> links = links_;
    // The first link that takes the focus ends the search; the order is that of AddLink.
    for (TDataLink* link : links)
        if (link->TakeFocus(field)) return true;
    return false;
}

namespace {

const PropertySetter<TDataSource> kDataSourceProperties[] = {
    {"AutoEdit", [](TDataSource& d, const StoredValue& v) { d.SetAutoEdit(v.Boolean()); }},
    {"Enabled", [](TDataSource& d, const StoredValue& v) { d.SetEnabled(v.Boolean()); }},
};

}  // namespace

bool TDataSource::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kDataSourceProperties, *this, name, value) ||
           TComponent::SetProperty(name, value);
}

bool TDataSource::IsReferenceProperty(std::string_view name) const { return name == "DataSet"; }

void TDataSource::SetReference(std::string_view name, TComponent* target) {
    if (name != "DataSet") return;
    SetDataSet(ReferenceAs<TDataSet>(*this, name, target, "a dataset"));
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    // The dataset detaches itself before it goes; nothing else is kept.
    TComponent::Notification(component, operation);
}

}  // namespace nv
