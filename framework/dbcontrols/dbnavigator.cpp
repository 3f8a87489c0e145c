// TDBNavigator: the buttons, their enabling rules, the table operation
// behind each of them, the names and keys that reach them without a mouse,
// and what a screen reader is told after each.
#include "framework/dbcontrols/dbnavigator.h"

#include "core/text.h"
#include "data/datalink.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "dbeditwidget.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dialogs/confirmdialog.h"
#include "reportfailure.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QShortcut>
#include <QWidget>

// The glyphs are compiled into the program from framework/dbcontrols/glyphs; this makes
// sure that they are registered before the first button loads its picture.
static void InitGlyphResources() { Q_INIT_RESOURCE(glyphs); }

namespace nv {

namespace {

struct ButtonInfo {
    const char* identifier;   // in VisibleButtons
    const char* glyph;        // the glyph resource
    const char* name;         // what assistive technology calls it
    const char* description;  // and what it says it does
};

constexpr std::array<ButtonInfo, kNavigateButtonCount> kButtons = {{
    {"nbFirst", ":/glyphs/DBN_FIRST", "First", "Go to the first record"},
    {"nbPrior", ":/glyphs/DBN_PRIOR", "Prior", "Go to the previous record"},
    {"nbNext", ":/glyphs/DBN_NEXT", "Next", "Go to the next record"},
    {"nbLast", ":/glyphs/DBN_LAST", "Last", "Go to the last record"},
    {"nbInsert", ":/glyphs/DBN_INSERT", "Insert", "Insert a new record"},
    {"nbDelete", ":/glyphs/DBN_DELETE", "Delete", "Delete the current record"},
    {"nbEdit", ":/glyphs/DBN_EDIT", "Edit", "Edit the current record"},
    {"nbPost", ":/glyphs/DBN_POST", "Post", "Save the changes to the current record"},
    {"nbCancel", ":/glyphs/DBN_CANCEL", "Cancel", "Discard the changes to the current record"},
    {"nbRefresh", ":/glyphs/DBN_REFRESH", "Refresh", "Read the records again"},
}};

int IndexOf(TNavigateBtn button) { return static_cast<int>(button); }

// The accessible side of the navigator's announcer: a notification, which
// screen readers speak as it comes up (Orca reads its name then).
QAccessibleInterface* AnnouncerFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !dynamic_cast<TNavAnnouncer*>(object))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

// The keys that press each button from anywhere in the navigator's window;
// the first is the one assistive technology is told. None is used by an
// edit box, the input method or the window manager: a box moves the caret
// with Ctrl+Home and Ctrl+End, copies with Ctrl+Insert, deletes words with
// Ctrl+Delete and Ctrl+Backspace, and drops its own change with Esc.
QList<QKeySequence> KeysOf(TNavigateBtn button) {
    switch (button) {
    case TNavigateBtn::nbFirst: return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp)};
    case TNavigateBtn::nbPrior: return {QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
    case TNavigateBtn::nbNext: return {QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
    case TNavigateBtn::nbLast: return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown)};
    // With the keypad's plus and minus as well, which the box would type.
    case TNavigateBtn::nbInsert: return {QKeySequence(Qt::CTRL | Qt::Key_Plus)};
    case TNavigateBtn::nbDelete: return {QKeySequence(Qt::CTRL | Qt::Key_Minus)};
    case TNavigateBtn::nbEdit: return {QKeySequence(Qt::Key_F2)};
    case TNavigateBtn::nbPost:
        return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    case TNavigateBtn::nbCancel: return {QKeySequence(Qt::SHIFT | Qt::Key_Escape)};
    case TNavigateBtn::nbRefresh: return {QKeySequence(Qt::Key_F5)};
    }
    return {};
}

}  // namespace

TNavAnnouncer::TNavAnnouncer(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(&AnnouncerFactory);
        return true;
    }();
    (void)installed;
    setGeometry(0, 0, 0, 0);  // nothing on the screen
    hide();
}

void TNavAnnouncer::Say(const QString& message) {
    // Comes up and goes again at once: the screen reader reads the message
    // from it as it has it then, and the next message replaces it.
    setAccessibleName(message);
    show();
    hide();
}

// The navigator's link to its data source: every change of the dataset that
// can change what the buttons allow re-evaluates them.
class NavigatorLink : public TDataLink {
public:
    explicit NavigatorLink(TDBNavigator* navigator) : navigator_(navigator) {}

protected:
    void ActiveChanged() override { navigator_->UpdateButtons(); }
    void EditingChanged() override { navigator_->UpdateButtons(); }
    void DataSetChanged() override { navigator_->UpdateButtons(); }
    void DataSetScrolled() override { navigator_->UpdateButtons(); }

private:
    TDBNavigator* navigator_;
};

TDBNavigator::TDBNavigator(TComponent* owner)
    : TControl(owner), link_(std::make_unique<NavigatorLink>(this)) {
    InitGlyphResources();
    auto* bar = new TNavBar;
    bar->setAccessibleName(QStringLiteral("Navigator"));
    bar->setAccessibleDescription(
        QStringLiteral("Moves through the records, and inserts, deletes, edits, "
                       "posts, cancels and refreshes them"));
    SetWidget(bar);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        const ButtonInfo& info = kButtons[static_cast<std::size_t>(i)];
        auto* button = new TNavButton(bar, QString::fromLatin1(info.glyph));
        button->setObjectName(QString::fromLatin1(info.identifier));
        button->setAccessibleName(QString::fromLatin1(info.name));
        button->setAccessibleDescription(QString::fromLatin1(info.description));
        const auto which = static_cast<TNavigateBtn>(i);
        const bool repeats = which == TNavigateBtn::nbPrior || which == TNavigateBtn::nbNext;
        button->SetRepeats(repeats);
        button->OnClick = [this, which] { BtnClick(which); };
        // A key acts as the button does, with its enabling, and leaves the
        // focus where it is; held down, only Prior and Next repeat.
        const QList<QKeySequence> keys = KeysOf(which);
        button->SetKey(keys.value(0));
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, bar, nullptr, nullptr, Qt::WindowShortcut);
            shortcut->setAutoRepeat(repeats);
            QObject::connect(shortcut, &QShortcut::activated, button,
                             [button] { button->Press(); });
        }
        buttons_[i] = button;
        visible_[i] = true;
    }
    announcer_ = new TNavAnnouncer(bar);  // after the buttons, which come first on the bar
    SetTabStop(false);                    // the navigator is never a tab stop
    SetBounds(0, 0, 200, 33);
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() { link_.reset(); }

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* source) {
    if (source) FreeNotification(source);
    link_->SetDataSource(source);
    UpdateButtons();
}

void TDBNavigator::SetFlat(bool flat) {
    flat_ = flat;
    for (TNavButton* button : buttons_)
        if (button) button->SetFlat(flat);
}

TNavButton* TDBNavigator::Button(TNavigateBtn button) const { return buttons_[IndexOf(button)]; }

void TDBNavigator::UpdateButtons() {
    const bool active = link_->Active() && link_->DataSet() != nullptr;
    TDataSet* dataSet = link_->DataSet();
    const bool bof = !active || dataSet->Bof();
    const bool eof = !active || dataSet->Eof();
    const bool canModify = active && dataSet->CanModify();
    const bool editing = active && link_->Editing();
    auto enable = [this](TNavigateBtn button, bool on) {
        if (TNavButton* b = buttons_[IndexOf(button)]) b->setEnabled(on);
    };
    enable(TNavigateBtn::nbFirst, active && !bof);
    enable(TNavigateBtn::nbPrior, active && !bof);
    enable(TNavigateBtn::nbNext, active && !eof);
    enable(TNavigateBtn::nbLast, active && !eof);
    enable(TNavigateBtn::nbInsert, canModify);
    enable(TNavigateBtn::nbDelete, canModify && !(bof && eof));
    enable(TNavigateBtn::nbEdit, canModify && !editing);
    enable(TNavigateBtn::nbPost, canModify && editing);
    enable(TNavigateBtn::nbCancel, canModify && editing);
    enable(TNavigateBtn::nbRefresh, canModify);
}

void TDBNavigator::CancelPresses() {
    for (TNavButton* button : buttons_)
        if (button) button->CancelPress();
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    TDataSource* source = link_->DataSource();
    if (!source || source->State() == TDataSetState::dsInactive || !source->DataSet()) return;
    TDataSet* dataSet = source->DataSet();
    try {
        switch (button) {
        case TNavigateBtn::nbFirst: dataSet->First(); break;
        case TNavigateBtn::nbPrior: dataSet->Prior(); break;
        case TNavigateBtn::nbNext: dataSet->Next(); break;
        case TNavigateBtn::nbLast: dataSet->Last(); break;
        case TNavigateBtn::nbInsert: dataSet->Insert(); break;
        case TNavigateBtn::nbEdit: dataSet->Edit(); break;
        case TNavigateBtn::nbPost: dataSet->Post(); break;
        case TNavigateBtn::nbCancel: dataSet->Cancel(); break;
        case TNavigateBtn::nbRefresh: dataSet->Refresh(); break;
        case TNavigateBtn::nbDelete:
            if (confirmDelete_ && !TConfirmDialog::Ask(QStringLiteral("Delete record?"))) return;
            dataSet->Delete();
            break;
        }
    } catch (...) {
        // A button held down lets go before the message appears.
        CancelPresses();
        ReportFailure(this);
        return;
    }
    Announce(button);
}

QString TDBNavigator::RecordNames() const {
    TDataSet* dataSet = link_->DataSet();
    if (!dataSet || !dataSet->HasRecord()) return QStringLiteral("no records");
    // The texts of the window's first two edit boxes on this data source,
    // in tab order: the names of a contact.
    QStringList names;
    int boxes = 0;
    QWidget* window = Widget() ? Widget()->window() : nullptr;
    for (QWidget* w = window ? window->nextInFocusChain() : nullptr; w && w != window && boxes < 2;
         w = w->nextInFocusChain()) {
        auto* box = dynamic_cast<DBEditWidget*>(w);
        if (!box || box->Box()->DataSource() != link_->DataSource()) continue;
        ++boxes;
        if (TField* field = box->Box()->Field())
            if (const std::string text = field->DisplayText(); !text.empty())
                names << QString::fromStdString(text);
    }
    return names.isEmpty() ? QStringLiteral("unnamed record") : names.join(QLatin1Char(' '));
}

void TDBNavigator::Announce(TNavigateBtn button) {
    if (!QAccessible::isActive() || !announcer_ || !link_->DataSet()) return;
    TDataSet* dataSet = link_->DataSet();
    QString message;
    if (dataSet->State() == TDataSetState::dsInsert) {
        message = QStringLiteral("New record");
    } else {
        switch (button) {
        case TNavigateBtn::nbFirst:
        case TNavigateBtn::nbPrior:
        case TNavigateBtn::nbNext:
        case TNavigateBtn::nbLast:
            message = RecordNames();
            if (dataSet->HasRecord() && dataSet->Bof())
                message += QStringLiteral(", first record");
            else if (dataSet->HasRecord() && dataSet->Eof())
                message += QStringLiteral(", last record");
            break;
        case TNavigateBtn::nbInsert: message = QStringLiteral("New record"); break;
        case TNavigateBtn::nbEdit: message = QStringLiteral("Editing ") + RecordNames(); break;
        case TNavigateBtn::nbPost: message = QStringLiteral("Saved ") + RecordNames(); break;
        case TNavigateBtn::nbCancel: message = QStringLiteral("Cancelled, ") + RecordNames(); break;
        case TNavigateBtn::nbRefresh:
            message = QStringLiteral("Refreshed, ") + RecordNames();
            break;
        case TNavigateBtn::nbDelete: message = QStringLiteral("Deleted, ") + RecordNames(); break;
        }
    }
    announcer_->Say(message);
}

void TDBNavigator::LayoutButtons() {
    int count = 0;
    for (bool visible : visible_) count += visible ? 1 : 0;
    const int width = count > 0 ? Width() / count : 0;
    int x = count > 0 ? (Width() - width * count) / 2 : 0;
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        TNavButton* button = buttons_[i];
        if (!button) continue;
        button->setVisible(visible_[i]);
        if (!visible_[i]) continue;
        button->setGeometry(x, 0, width, Height());
        x += width;
    }
}

void TDBNavigator::ApplyBounds() {
    TControl::ApplyBounds();
    LayoutButtons();
}

const PropertySetter<TDBNavigator> TDBNavigator::kProperties[] = {
    {"ConfirmDelete",
     [](TDBNavigator& n, const StoredValue& v) { n.SetConfirmDelete(v.Boolean()); }},
    {"Flat", [](TDBNavigator& n, const StoredValue& v) { n.SetFlat(v.Boolean()); }},
    // Read and checked only: the buttons show no hints.
    {"ShowHint", [](TDBNavigator&, const StoredValue& v) { (void)v.Boolean(); }},
    {"Hints", [](TDBNavigator&, const StoredValue& v) { (void)v.StringList(); }},
    {"VisibleButtons",
     [](TDBNavigator& n, const StoredValue& v) {
         const std::vector<std::string>& items =
             v.Set({"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert", "nbDelete", "nbEdit",
                    "nbPost", "nbCancel", "nbRefresh"});
         std::array<bool, kNavigateButtonCount> visible{};
         for (const std::string& item : items)
             for (int i = 0; i < kNavigateButtonCount; ++i)
                 if (SameText(item, kButtons[i].identifier)) visible[i] = true;
         n.visible_ = visible;
         n.LayoutButtons();
     }},
};

bool TDBNavigator::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kProperties, *this, name, value) || TControl::SetProperty(name, value);
}

bool TDBNavigator::IsReferenceProperty(std::string_view name) const { return name == "DataSource"; }

void TDBNavigator::SetReference(std::string_view name, TComponent* target) {
    if (name != "DataSource") return;
    SetDataSource(ReferenceAs<TDataSource>(*this, name, target, "a data source"));
}

void TDBNavigator::Loaded() {
    TControl::Loaded();
    UpdateButtons();
}

void TDBNavigator::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component != nullptr &&
        static_cast<TComponent*>(link_->DataSource()) == component) {
        link_->SetDataSource(nullptr);
        UpdateButtons();
    }
}

}  // namespace nv
