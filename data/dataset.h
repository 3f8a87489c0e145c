// TDataSet: a set of rows with one current record, its state (closed,
// browse, edit, insert, calculating), the flags at beginning and at end and
// the ten operations with the automatic post. TTable is the dataset on an
// engine cursor. Fields are owned by the dataset (built when it opens) or
// by the module (stored field objects).
#pragma once

#include "core/component.h"
#include "data/field.h"

#include <string>
#include <string_view>
#include <vector>

namespace nv {

class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

// What a dataset tells its data sources (and they their links).
enum class TDataEvent {
    deActiveChanged,    // opened or closed
    deStateChanged,     // browse/edit/insert
    deDataSetChanged,   // rows read again (post, cancel, delete, refresh, open)
    deDataSetScrolled,  // the current record moved
    deRecordChanged,    // a field of the current record changed (field given)
    deUpdateData,       // controls: write your pending text
    deFocusControl,     // the control bound to the field given: take the focus
    deCheckBrowseMode,  // about to move, refresh, edit, insert, delete or post
};

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active);
    TDataSetState State() const { return state_; }

    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const;
    virtual bool CanModify() const;
    bool Modified() const { return modified_; }  // changed since the state began

    void First();
    void Prior();
    void Next();
    void Last();
    void Insert();
    void Delete();
    void Edit();
    void Post();
    void Cancel();
    void Refresh();

    const std::vector<TField*>& Fields() const { return fields_; }
    TField* FindField(std::string_view fieldName) const;   // case-insensitive
    TField* FieldByName(std::string_view fieldName) const; // "Field '%s' not found", prefixed

    // The data sources attached to this dataset (kept by TDataSource).
    void AttachDataSource(TDataSource* source);
    void DetachDataSource(TDataSource* source);
    // Tells every attached data source; field for deRecordChanged and
    // deFocusControl. Exceptions from links pass on after all were told.
    void DataEvent(TDataEvent event, TField* field = nullptr);

protected:
    TDataSetState state_ = TDataSetState::dsInactive;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    std::vector<TField*> fields_;
    std::vector<TDataSource*> dataSources_;
};

}  // namespace nv
