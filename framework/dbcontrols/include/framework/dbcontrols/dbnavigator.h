// TDBNavigator: the bar of ten buttons that moves through a data source's
// dataset and inserts, deletes, edits, posts, cancels and refreshes its
// records. Owned by its form; it owns its data link and its buttons. The
// buttons are enabled from the dataset's state and position flags.
#pragma once

#include "framework/controls/control.h"
#include "framework/controls/navbutton.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace nv {

class TDataSource;
class NavigatorLink;

// What the navigator tells a screen reader after a button's action: the
// record now shown and what the action did. A widget of no size that a
// screen reader meets as a notification.
class TNavAnnouncer : public QWidget {
public:
    explicit TNavAnnouncer(QWidget* parent);
    void Say(const QString& message);
};

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
};
inline constexpr int kNavigateButtonCount = 10;

class TDBNavigator : public TControl {
public:
    explicit TDBNavigator(TComponent* owner);
    ~TDBNavigator() override;
    const char* ClassName() const override { return "TDBNavigator"; }

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);

    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool confirm) { confirmDelete_ = confirm; }
    bool Flat() const { return flat_; }
    void SetFlat(bool flat);

    TNavButton* Button(TNavigateBtn button) const;
    // What pressing the button does: the table operation, while the data
    // source is active; a failure goes to the error report.
    void BtnClick(TNavigateBtn button);
    // Enables the buttons from the dataset's state and flags.
    void UpdateButtons();

    // ConfirmDelete, Flat, VisibleButtons, and the geometry; ShowHint and
    // Hints are read and checked only.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override;  // DataSource
    void SetReference(std::string_view name, TComponent* target) override;
    void Loaded() override;

protected:
    void ApplyBounds() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    static const PropertySetter<TDBNavigator> kProperties[];

    void LayoutButtons();
    void CancelPresses();
    // Tells a screen reader what the button did and which record is shown.
    void Announce(TNavigateBtn button);
    QString RecordNames() const;

    std::unique_ptr<NavigatorLink> link_;
    std::array<QPointer<TNavButton>, kNavigateButtonCount> buttons_;  // owned by the widget
    std::array<bool, kNavigateButtonCount> visible_{};
    QPointer<TNavAnnouncer> announcer_;  // owned by the widget
    bool confirmDelete_ = true;
    bool flat_ = false;
};

}  // namespace nv
