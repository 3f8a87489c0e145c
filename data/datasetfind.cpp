// TDataSet::Find: a search for text through the rows, run by the engine a
// step at a time, that ends in an ordinary move to the row it finds.
#include "data/dataset.h"

namespace nv {

engine::Status TDataSet::FindPass(const std::string& text, bool forward, const engine::Row* stop,
                                  const std::function<bool()>& goOn, engine::Row* row, bool* found,
                                  bool* stopped) {
    for (;;) {
        const engine::Status st = cursor_->find(text, forward, findStep_, stop, row, found);
        if (forward ? st.isAtEnd() : st.isAtBeginning()) return engine::Status::OK();
        if (!st.ok() || *found) return st;
        if (goOn && !goOn()) {
            *stopped = true;
            return engine::Status::OK();
        }
    }
}

bool TDataSet::Find(const std::string& text, bool forward, const std::function<bool()>& goOn) {
    if (!Active() || IsEmpty()) return false;
    bool reached = false;
    Operation([&] {
        AutoPost();
        if (IsEmpty()) return;  // the record being inserted is gone, and no other is there
        // The position before the find, kept apart from back_, which the
        // moves of the passes may use.
        std::optional<engine::Row> back;
        if (engine::Row key; cursor_->bookmark(&key).ok()) back = std::move(key);
        engine::Row row;
        bool found = false;
        bool stopped = false;
        engine::Status st = FindPass(text, forward, nullptr, goOn, &row, &found, &stopped);
        if (st.ok() && !found && !stopped) {
            // Round the other end, back to the current record at most.
            st = forward ? cursor_->setToBegin() : cursor_->setToEnd();
            if (st.ok())
                st = FindPass(text, forward, back ? &*back : nullptr, goOn, &row, &found, &stopped);
        }
        if (!st.ok()) {
            if (back) (void)cursor_->gotoBookmark(*back);
            CheckCursor(st);
        }
        if (!found) {
            if (back) (void)cursor_->gotoBookmark(*back);
            return;
        }
        reached = true;
        // The current record is the only one that holds it.
        if (engine::Row now; back && cursor_->bookmark(&now).ok() && now == *back) return;
        bof_ = eof_ = false;
        SetCurrent(std::move(row));
        Tell(TDataEvent::deDataSetScrolled);
    });
    return reached;
}

}  // namespace nv
