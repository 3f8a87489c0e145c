// TDataLink: what a data-aware control keeps to follow a data source. The
// control owns its link; the link registers with its data source and hears
// the dataset's events through the virtual functions below.
#pragma once

#include "data/dataset.h"

namespace nv {

class TDataSource;

class TDataLink {
public:
    TDataLink();
    virtual ~TDataLink();  // leaves its data source

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    // The source is enabled and its dataset open.
    bool Active() const { return active_; }
    // The dataset is in the edit or insert state.
    bool Editing() const { return editing_; }
    // The edit request of the data source; returns Editing() afterwards.
    bool Edit();

    // Called by TDataSource.
    void DataEvent(TDataEvent event, TField* field);
    // The focus request for field; true when the control took the focus.
    bool TakeFocus(TField* field) { return FocusControl(field); }
    // Follows the source's enabled flag and the dataset's state (called by
    // TDataSource when either changes).
    void UpdateState();

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void DataSetChanged() {}                      // records read again, or state changed
    virtual void DataSetScrolled() {}                     // current record moved
    virtual void RecordChanged(TField*) {}                // field changed (null: whole record)
    virtual void UpdateData() {}                          // write pending text; may throw
    virtual bool FocusControl(TField*) { return false; }  // true: took the focus
    virtual void CheckBrowseMode() {}

private:
    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
};

}  // namespace nv
