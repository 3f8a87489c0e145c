// The failing test driver: a database and cursor that delegate to the real
// ones behind the TARGET alias unless the plan says to refuse.
#include "tests/data/faildriver.h"

#include "data/session.h"

#include <memory>

namespace nv::test {

using engine::Row;
using engine::Status;

// Puts refusals between the data layer and a real database. The driver opens the alias named by
// TARGET and wraps the database it gets, which in turn wraps the cursors it opens, so calls travel
// down through the wrappers to the real objects. An operation that can be refused first gives its
// name to Take on the one shared plan, which lets it through or returns the planned error. Tests
// reach the same plan to set rules and to read back counts and the last opening's parameters.
void FailPlan::Fail(const std::string& op, engine::Code code, int times, std::string context) {
    rules[op] = Rule{code, times, std::move(context)};
}

// The call is counted before the rule is looked up, so refused calls and calls without a rule
// count too. A positive times is used up one failure at a time and ends at 0, which lets calls
// pass; a negative one is not decremented and keeps failing. With times 2, the first two calls
// fail and the third succeeds.
Status FailPlan::Take(const std::string& op) {
    ++calls[op];
    auto it = rules.find(op);
    if (it == rules.end() || it->second.times == 0) return Status::OK();
    if (it->second.times > 0) --it->second.times;
    return Status::Error(it->second.code, it->second.context);
}

// The static is shared by the tests and the wrappers, so a rule set after a cursor was opened
// still applies to it.
FailPlan& Plan() {
    static FailPlan plan;
    return plan;
}

namespace {

class FailingCursor : public engine::Cursor {
public:
    explicit FailingCursor(std::unique_ptr<engine::Cursor> inner) : inner_(std::move(inner)) {}

    const std::vector<engine::ColumnDesc>& columns() const override { return inner_->columns(); }
    std::vector<std::string> indexFields() const override { return inner_->indexFields(); }
    bool readOnly() const override { return Plan().readOnlyCursor || inner_->readOnly(); }
    bool temporary() const override { return Plan().temporaryCursor || inner_->temporary(); }

    Status setToBegin() override { return Or(Plan().Take("setToBegin"), [&] { return inner_->setToBegin(); }); }
    Status setToEnd() override { return Or(Plan().Take("setToEnd"), [&] { return inner_->setToEnd(); }); }
    Status next(Row* row) override { return Or(Plan().Take("next"), [&] { return inner_->next(row); }); }
    Status prior(Row* row) override { return Or(Plan().Take("prior"), [&] { return inner_->prior(row); }); }
    Status current(Row* row, bool lock) override {
        // A locking read has its own operation name, so a test can refuse the lock while plain
        // reads go on working.
        return Or(Plan().Take(lock ? "lock" : "current"), [&] { return inner_->current(row, lock); });
    }
    Status releaseLock() override {
        return Or(Plan().Take("releaseLock"), [&] { return inner_->releaseLock(); });
    }
    Row emptyRecord() const override { return inner_->emptyRecord(); }
    Status modify(const Row& original, const Row& values) override {
        return Or(Plan().Take("modify"), [&] { return inner_->modify(original, values); });
    }
    Status insert(const Row& values) override {
        return Or(Plan().Take("insert"), [&] { return inner_->insert(values); });
    }
    Status remove() override { return Or(Plan().Take("remove"), [&] { return inner_->remove(); }); }
    Status reread() override { return Or(Plan().Take("reread"), [&] { return inner_->reread(); }); }
    Status bookmark(Row* key) const override { return inner_->bookmark(key); }
    Status gotoBookmark(const Row& key) override { return inner_->gotoBookmark(key); }
    Status setRange(const Row& key) override { return inner_->setRange(key); }
    Status cancelRange() override { return inner_->cancelRange(); }

private:
    // The plan has already counted the call when this runs; the real operation is skipped on a
    // refusal, so the inner cursor does not move or change.
    template <class F>
    static Status Or(Status planned, F real) {
        return planned.ok() ? real() : planned;
    }

    std::unique_ptr<engine::Cursor> inner_;
};

class FailingDatabase : public engine::Database {
public:
    explicit FailingDatabase(std::unique_ptr<engine::Database> inner) : inner_(std::move(inner)) {}

    std::string driverType() const override { return inner_->driverType(); }
    Status openTable(const std::string& name, engine::OpenMode mode, const engine::TableOptions& options,
                     std::unique_ptr<engine::Cursor>* cursor) override {
        Status planned = Plan().Take("openTable");
        if (!planned.ok()) return planned;
        std::unique_ptr<engine::Cursor> inner;
        Status st = inner_->openTable(name, mode, options, &inner);
        if (!st.ok()) return st;
        *cursor = std::make_unique<FailingCursor>(std::move(inner));
        return Status::OK();
    }
    Status indexes(const std::string& table, std::vector<engine::IndexDesc>* out) override {
        return inner_->indexes(table, out);
    }
    Status executeScript(const std::string& sql) override { return inner_->executeScript(sql); }

private:
    std::unique_ptr<engine::Database> inner_;
};

class FailingDriver : public engine::Driver {
public:
    explicit FailingDriver(engine::Engine* engine) : engine_(engine) {}
    std::string type() const override { return "FAILING"; }
    Status open(const engine::ParamList& params, const std::string& password,
                std::unique_ptr<engine::Database>* database) override {
        // Recorded before the plan is asked, so a refused opening can be checked for its
        // parameters too.
        Plan().lastParams = params;
        Plan().lastPassword = password;
        Status planned = Plan().Take("open");
        if (!planned.ok()) return planned;
        std::unique_ptr<engine::Database> inner;
        // Only TARGET is taken from the parameters; a user name given here is recorded in the plan
        // but not handed on to the real alias.
        Status st = engine_->openDatabase(engine::ParamValue(params, "TARGET"), {}, "", &inner);
        if (!st.ok()) return st;
        *database = std::make_unique<FailingDatabase>(std::move(inner));
        return Status::OK();
    }

private:
    engine::Engine* engine_;
};

}  // namespace

void RegisterFailingDriver() {
    engine::Engine& engine = Session().Engine();
    // The driver keeps a plain pointer to the engine it is registered with, so each new session's
    // engine needs its own registration.
    engine.registerDriver(std::make_unique<FailingDriver>(&engine));
}

}  // namespace nv::test
