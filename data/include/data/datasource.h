// TDataSource: the binding point between a dataset and the controls (data
// links) that show it. Owned by its module; it neither owns the dataset nor
// the links.
#pragma once

#include "core/component.h"
#include "data/dataset.h"

#include <vector>

namespace nv {

class TDataLink;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;  // the links lose their source
    const char* ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    // dsInactive when there is no dataset or the source is disabled.
    TDataSetState State() const;

    // The edit request: with AutoEdit and the dataset browsing, calls Edit;
    // otherwise nothing.
    void Edit();

    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);
    const std::vector<TDataLink*>& Links() const { return links_; }
    // Called by the dataset; passes the event to every link (all are told
    // even when one throws; the first exception then passes on).
    void DataEvent(TDataEvent event, TField* field);
    // The focus request: the first link bound to field that takes the
    // focus ends it; true if one did.
    bool FocusControl(TField* field);

    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override;  // DataSet
    void SetReference(std::string_view name, TComponent* target) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void UpdateLinks();

    TDataSet* dataSet_ = nullptr;
    bool autoEdit_ = true;
    bool enabled_ = true;
    std::vector<TDataLink*> links_;
};

}  // namespace nv
