// TDBNavigator: the buttons, their enabling rules and the table operation
// behind each of them.
#include "framework/dbcontrols/dbnavigator.h"

#include "core/text.h"
#include "data/datalink.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "framework/dialogs/confirmdialog.h"
#include "reportfailure.h"

#include <QWidget>

// The glyphs are compiled into the program from framework/dbcontrols/glyphs; this makes
// sure that they are registered before the first button loads its picture.
static void InitGlyphResources() { Q_INIT_RESOURCE(glyphs); }

namespace nv {

namespace {

struct ButtonInfo {
    const char* identifier;  // in VisibleButtons
    const char* glyph;       // the glyph resource
};

constexpr std::array<ButtonInfo, kNavigateButtonCount> kButtons = {{
    {"nbFirst", ":/glyphs/DBN_FIRST"},   {"nbPrior", ":/glyphs/DBN_PRIOR"},
    {"nbNext", ":/glyphs/DBN_NEXT"},     {"nbLast", ":/glyphs/DBN_LAST"},
    {"nbInsert", ":/glyphs/DBN_INSERT"}, {"nbDelete", ":/glyphs/DBN_DELETE"},
    {"nbEdit", ":/glyphs/DBN_EDIT"},     {"nbPost", ":/glyphs/DBN_POST"},
    {"nbCancel", ":/glyphs/DBN_CANCEL"}, {"nbRefresh", ":/glyphs/DBN_REFRESH"},
}};

int IndexOf(TNavigateBtn button) { return static_cast<int>(button); }

}  // namespace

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
    auto* bar = new QWidget;
    bar->setFocusPolicy(Qt::NoFocus);
    SetWidget(bar);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        auto* button = new TNavButton(bar, QString::fromLatin1(kButtons[i].glyph));
        button->setObjectName(QString::fromLatin1(kButtons[i].identifier));
        const auto which = static_cast<TNavigateBtn>(i);
        button->SetRepeats(which == TNavigateBtn::nbPrior || which == TNavigateBtn::nbNext);
        button->OnClick = [this, which] { BtnClick(which); };
        buttons_[i] = button;
        visible_[i] = true;
    }
    SetTabStop(false);  // the navigator is never a tab stop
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
            if (!confirmDelete_ || TConfirmDialog::Ask(QStringLiteral("Delete record?")))
                dataSet->Delete();
            break;
        }
    } catch (...) {
        // A button held down lets go before the message appears.
        CancelPresses();
        ReportFailure(this);
    }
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
    {"ConfirmDelete", [](TDBNavigator& n, const StoredValue& v) { n.SetConfirmDelete(v.Boolean()); }},
    {"Flat", [](TDBNavigator& n, const StoredValue& v) { n.SetFlat(v.Boolean()); }},
    // Read and checked only: the buttons show no hints.
    {"ShowHint", [](TDBNavigator&, const StoredValue& v) { (void)v.Boolean(); }},
    {"Hints", [](TDBNavigator&, const StoredValue& v) { (void)v.StringList(); }},
    {"VisibleButtons", [](TDBNavigator& n, const StoredValue& v) {
         const std::vector<std::string>& items = v.Set({"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert",
                                                        "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh"});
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
