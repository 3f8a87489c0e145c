// TTable: the dataset on one table of a database, read through an engine
// cursor. Owned by its module; it owns the cursor and the field objects it
// builds from the columns, and holds a use of its connection while open.
#pragma once

#include "data/dataset.h"
#include "engine/engine.h"

#include <memory>
#include <string>

namespace nv {

class TDatabase;
class TDataLink;
class TDataSource;
class TableMasterLink;

class TTable : public TDataSet {
public:
    explicit TTable(TComponent* owner);
    ~TTable() override;  // closes, dropping a pending change
    const char* ClassName() const override { return "TTable"; }

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(std::string name);
    const std::string& TableName() const { return tableName_; }
    void SetTableName(std::string name);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(std::string name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(std::string names);
    // For a program that reads the table from first to last once (a
    // listing, an export): the engine may read more rows ahead at a time.
    // Moves and their freshness are those of any table.
    bool ReadThrough() const { return readThrough_; }
    void SetReadThrough(bool v);
    // Master-detail: while the master's dataset is open, only the rows whose
    // leading index fields equal the master's MasterFields are shown.
    TDataSource* MasterSource() const;
    void SetMasterSource(TDataSource* source);
    const std::string& MasterFields() const { return masterFields_; }
    void SetMasterFields(std::string fields) { masterFields_ = std::move(fields); }

    bool CanModify() const override;
    // The connection while open (null while closed).
    TDatabase* Database() const { return database_; }

    // Adds a row of values (one per column, in column order; null for a
    // column's default) for a program that adds many rows at once: no
    // insert state, no automatic post, the current record and the flags
    // stay, the view is not re-read, and the engine keeps its statement for
    // the next row. The rows show after the next Refresh. The table must be
    // open in the browse state and modifiable; a column that requires a
    // value and has none raises "Field '%s' must have a value".
    void AppendRecord(const engine::Row& values);

    // DatabaseName, TableName, ReadOnly, IndexName, IndexFieldNames,
    // MasterFields, and TDataSet's Active and AutoCalcFields; Exclusive,
    // DefaultIndex, SessionName, TableType and UpdateMode are read and
    // checked, but leave the engine no choice.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override;  // MasterSource
    void SetReference(std::string_view name, TComponent* target) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void Reconnect() override;
    void InitNewRecord() override;
    bool LookupRow(const std::vector<TField*>& keys, const engine::Row& values, TField* result,
                   engine::Value* out) override;

private:
    friend class TableMasterLink;
    // The master's current values of MasterFields; false when the master
    // is not open. "Field index out of range" when the index is too short.
    bool MasterKey(engine::Row* key);
    void ApplyMasterRange();
    void MasterActiveChanged(bool active);
    void SettleForMaster();

    std::string ChooseIndex(engine::Database& connection);
    void OpenCursor(engine::Database& connection, const engine::TableOptions& options);
    void BuildFields();
    void BindStoredFields();

    std::string databaseName_;
    std::string tableName_;
    bool readOnly_ = false;
    bool readThrough_ = false;
    std::string indexName_;
    std::string indexFieldNames_;
    std::string masterFields_;
    std::unique_ptr<TableMasterLink> masterLink_;
    engine::Row range_;
    bool ranged_ = false;
    std::unique_ptr<engine::Cursor> lookupCursor_;

    TDatabase* database_ = nullptr;
    bool canModify_ = false;
};

}  // namespace nv
