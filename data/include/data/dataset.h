// TDataSet: a set of rows with one current record, its state (closed,
// browse, edit, insert, calculating), the flags at beginning and at end and
// the ten operations with the automatic post, on an engine cursor that a
// concrete dataset (TTable) opens. Fields are owned by the dataset (built when it opens) or
// by the module (stored field objects).
#pragma once

#include "core/component.h"
#include "data/field.h"
#include "engine/engine.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // Makes the next record (forward false: the prior one) in which a text
    // field holds text, case and accents ignored, the current one. It is an
    // ordinary move: the automatic post runs first, and when it is refused
    // nothing moves; the flags are those of a Next or Prior that reached a
    // row. The search starts beside the current record and goes round the
    // other end once, back to it. The engine looks through FindStep() rows
    // at a time; goOn (when given) is asked between the steps, and the search
    // stops when it answers false. True when a record was reached (the
    // current one, when it is the only match); false when none holds the
    // text or the search was stopped, and the current record then stays.
    // False at once on a closed or empty dataset.
    int FindStep() const { return findStep_; }
    void SetFindStep(int rows) { findStep_ = rows > 0 ? rows : 1; }
    bool Find(const std::string& text, bool forward, const std::function<bool()>& goOn = {});

    const std::vector<TField*>& Fields() const { return fields_; }
    TField* FindField(std::string_view fieldName) const;    // case-insensitive
    TField* FieldByName(std::string_view fieldName) const;  // "Field '%s' not found", prefixed

    // The data sources attached to this dataset (kept by TDataSource).
    void AttachDataSource(TDataSource* source);
    void DetachDataSource(TDataSource* source);
    // Tells every attached data source at once; field for deRecordChanged
    // and deFocusControl. Exceptions from links pass on after all were told.
    void DataEvent(TDataEvent event, TField* field = nullptr);
    // Asks the controls bound to field to take the focus; true if one did.
    bool FocusControl(TField* field);

    // --- The current record, for the fields. ------------------------------
    // Whether there is a current record (false on an empty or closed set).
    bool HasRecord() const { return hasRecord_; }
    engine::Value GetFieldValue(const TField* field) const;
    // The same value where the record holds it, for reading without a copy;
    // null when there is none. Good until the record changes.
    const engine::Value* FieldValueIn(const TField* field) const;
    // Stores a value in the current record (edit, insert or calculation
    // state; raises otherwise) and tells the data sources.
    void SetFieldValue(TField* field, engine::Value value);
    // The same for a text, copied over the value's own storage.
    void SetFieldText(TField* field, std::string_view text);

    // Field objects: stored ones enter with TField::SetDataSet; the dataset
    // builds its own from the columns when it has none.
    void AddField(TField* field);
    void RemoveField(TField* field);

    // Calculated fields: the handler runs after each row is read, when an
    // edit begins and (with AutoCalcFields) when a data field of the row
    // being edited gets a new value.
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }
    void SetOnCalcFields(TNotifyEvent handler) { onCalcFields_ = std::move(handler); }

    // "A;B" into its names, blanks trimmed.
    static std::vector<std::string> FieldNameList(const std::string& names);
    // Key comparison for lookups: numbers by value, text exactly; null
    // matches nothing.
    static bool SameValue(const engine::Value& a, const engine::Value& b);

    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsEventProperty(std::string_view name) const override;
    void SetEvent(std::string_view name, TNotifyEvent handler) override;
    void Loaded() override;

protected:
    // --- What a concrete dataset supplies. -------------------------------
    // Opens the source: sets cursor_ and makes the fields ready; throws on
    // failure (the dataset then calls InternalClose).
    virtual void InternalOpen() = 0;
    // Releases the source and the cursor; must not throw and must cope
    // with a half-open.
    virtual void InternalClose() = 0;

    // The engine cursor the rows are read and written through: set by
    // InternalOpen, there while the dataset is open.
    std::unique_ptr<engine::Cursor> cursor_;

    // "Cannot perform this operation on an open dataset" while open.
    void CheckInactive() const;
    // Fields the dataset built itself (owned here), in column order.
    void AdoptField(std::unique_ptr<TField> field);
    void DestroyOwnFields();
    // Reads the first row after opening (flags as after First). When the
    // engine refuses, the cursor goes back to the row it stood on.
    void ReadFirst();
    // For derived destructors: closes, swallowing what the links throw
    // (the virtual hooks must still exist).
    void CloseQuietly();
    // Settles a pending change: the controls are asked to check and to
    // write their text, then the record is posted if modified, else
    // cancelled. Nothing in browse.
    void SettlePending();
    // Runs an operation as one notification pass: what it tells is gathered
    // and told once, as the widest of its changes, when the outermost
    // operation ends, also when it fails. The operations run in one. When
    // the operation wrote a change that the engine confirmed (a post, a
    // delete) and then failed, the failure is reported as what it is: the
    // change was saved, and what followed failed (see Written).
    void Operation(const std::function<void()>& body);
    // Tells the data sources of a change: at the end of the operation that
    // runs, else at once.
    void Tell(TDataEvent event, TField* field = nullptr);
    // Before each operation: a connection that was lost connects again, so
    // that the operation runs on the rows as the database holds them now.
    virtual void Reconnect() {}
    // Fills a new record before the insert state is announced (a detail
    // table takes its master's values here); not counted as a change.
    virtual void InitNewRecord() {}
    // Finds, without moving the current record, the first row whose keys
    // hold values, and gives its result field's value; false when none.
    virtual bool LookupRow(const std::vector<TField*>& keys, const engine::Row& values,
                           TField* result, engine::Value* out);

    TDataSetState state_ = TDataSetState::dsInactive;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    std::vector<TField*> fields_;
    std::vector<TDataSource*> dataSources_;

private:
    // Next (forward) or Prior; a step the engine did not make (past the
    // last row of the direction, or refused).
    void Step(bool forward);
    // back: whether back_ holds the position before the step.
    void StepNotMade(bool forward, const engine::Status& st, bool back, engine::Row* row);
    // Find's scan from the cursor's position to the end of the direction,
    // or to the row of the bookmark stop:
    // *found on a match (in row); *stopped when goOn said so; the engine's
    // refusal otherwise.
    engine::Status FindPass(const std::string& text, bool forward, const engine::Row* stop,
                            const std::function<bool()>& goOn, engine::Row* row, bool* found,
                            bool* stopped);
    // Reads the first (or the last) row and sets the flags for it.
    void ReadEnd(bool first);
    // After a post (afterWrite) or a cancel: re-reads the view and tells
    // of the new state, also when the re-read fails; its failure then
    // passes on.
    void ReReadAndTell(bool afterWrite);
    // The view read again after a change the engine confirmed, once more
    // when that fails (a file busy for a moment, a read that failed once).
    void ReReadAfterWrite();
    void AutoPost();
    // Writes the record of the edit or insert state (the controls wrote
    // their text before) and reads the view again.
    void PostRecord();
    // The engine's answer to a change that found no row as it was read:
    // RecordDeleted when the row is gone, which a driver that cannot tell
    // answers as RecordChanged.
    engine::Status ChangedOrDeleted(const engine::Status& changed);
    void TellGathered();
    // The value of field in the record being edited, for a change (raises
    // when the state or the field allows none); then what follows a change.
    engine::Value& EditedValue(TField* field);
    void ValueChanged(TField* field);
    void ReReadView();
    void SetCurrent(engine::Row row);
    void SetEmpty();
    // Shows row (none: an empty set) without reading; calculated values
    // are left for the next read.
    void SetShown(const std::optional<engine::Row>& row);
    // After a failed re-read: the calculated fields of the record on show.
    void RecalculateQuietly();
    // The cursor's position into back_ when it stands on a row; false when
    // it does not. Taken before every move, so back_ keeps its storage.
    bool TakeBookmark();
    // Raises the engine's refusal (a failed status) of a move or read after
    // putting the cursor back at back_ (when back), under the record that is
    // still shown.
    void Refused(const engine::Status& status, bool back);
    // Raises a refusal of the cursor. A damaged file is only read from then
    // on: the controls are told, so that they offer no change any more.
    void CheckCursor(const engine::Status& status);
    void CalculateFields();
    void CheckCanModify();
    bool HasCalcFields() const;

    engine::Row record_;
    engine::Row spare_;     // the record before the last: its storage takes the next step's row
    engine::Row back_;      // the position before the move under way (TakeBookmark)
    engine::Row original_;  // as read when the edit began
    std::optional<engine::Row> beforeInsert_;  // shown when the insert began (none: empty)
    bool hasRecord_ = false;
    std::map<const TField*, engine::Value> calcValues_;
    std::vector<std::unique_ptr<TField>> ownFields_;
    bool autoCalcFields_ = true;
    int findStep_ = 100000;  // a step of some 20 ms on SQLite, some 100 ms on a local server
    TNotifyEvent onCalcFields_;
    bool streamedActive_ = false;
    // What the operation that runs has written, once the engine confirmed
    // it: from then on the operation cannot fail as a failed change.
    enum class Written { Nothing, Saved, Deleted };
    Written written_ = Written::Nothing;
    int passDepth_ = 0;                   // operations running, nested
    std::optional<TDataEvent> gathered_;  // the widest change to tell
    TField* gatheredField_ = nullptr;     // its field (deRecordChanged)
};

}  // namespace nv
