// TLabel: the caption widget and its automatic size.
#include "framework/controls/label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

namespace nv {

namespace {

// A QLabel that tells its component when its font changes, so that an
// automatically sized label follows the form's font and scaling.
class CaptionWidget : public QLabel {
public:
    explicit CaptionWidget(TLabel* owner) : owner_(owner) {}

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) owner_->AdjustBounds();
    }

private:
    TLabel* owner_;
};

}  // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    auto* label = new CaptionWidget(this);
    label->setTextFormat(Qt::PlainText);  // "&" and "<" are shown as typed
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAutoFillBackground(true);  // the parent form's window colour
    label->setBackgroundRole(QPalette::Window);
    label->setForegroundRole(QPalette::WindowText);
    label_ = label;
    SetWidget(label);
}

TLabel::~TLabel() = default;

void TLabel::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    ShowCaption();
    AdjustBounds();
}

void TLabel::ShowCaption() {
    QString text = QString::fromStdString(caption_);
    // A QLabel with a buddy reads "&" as the mark of an accelerator key;
    // doubled, it shows as typed and marks none.
    if (label_->buddy()) text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    label_->setText(text);
}

void TLabel::SetLabelled(QWidget* control) {
    // Qt's buddy is what gives assistive technology the name and the
    // relation; with no accelerator in the text it changes nothing else.
    label_->setBuddy(control);
    ShowCaption();
}

QWidget* TLabel::Labelled() const { return label_->buddy(); }

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    if (!autoSize_ || adjusting_ || IsLoading()) return;
    const QFontMetrics metrics(label_->font());
    const int width = metrics.horizontalAdvance(QString::fromStdString(caption_));
    const int height = metrics.height();
    if (width == Width() && height == Height()) return;
    adjusting_ = true;
    SetBounds(Left(), Top(), width, height);
    adjusting_ = false;
}

void TLabel::ApplyBounds() {
    TControl::ApplyBounds();
    AdjustBounds();
}

namespace {

const PropertySetter<TLabel> kLabelProperties[] = {
    {"Caption", [](TLabel& l, const StoredValue& v) { l.SetCaption(v.String()); }},
    {"AutoSize", [](TLabel& l, const StoredValue& v) { l.SetAutoSize(v.Boolean()); }},
};

}  // namespace

bool TLabel::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kLabelProperties, *this, name, value) || TControl::SetProperty(name, value);
}

void TLabel::Loaded() {
    TControl::Loaded();
    AdjustBounds();
}

}  // namespace nv
