// TControl: geometry and parenting of a control's widget.
#include "framework/controls/control.h"

namespace nv {

// Keeps a control's bounds, tab settings and parent, and passes them to its Qt widget once there
// is one. Stored properties come in through SetProperty and its table, and the edges all go
// through SetBounds to the virtual ApplyBounds. The bounds stay in the fields, so they can be set
// before the widget exists and applied again later.
TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() { delete widget_.data(); }

void TControl::SetWidget(QWidget* widget) {
    widget_ = widget;
    // The name may still be empty here; SetProperty renames the widget when Name is read.
    widget_->setObjectName(QString::fromStdString(Name()));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyBounds();
}

void TControl::ApplyBounds() {
    if (widget_) widget_->setGeometry(left_, top_, width_, height_);
}

const PropertySetter<TControl> TControl::kProperties[] = {
    {"Left", [](TControl& c,
                const StoredValue& v) { c.SetBounds(v.Integer(), c.top_, c.width_, c.height_); }},
    {"Top", [](TControl& c,
               const StoredValue& v) { c.SetBounds(c.left_, v.Integer(), c.width_, c.height_); }},
    {"Width", [](TControl& c,
                 const StoredValue& v) { c.SetBounds(c.left_, c.top_, v.Integer(), c.height_); }},
    {"Height", [](TControl& c,
                  const StoredValue& v) { c.SetBounds(c.left_, c.top_, c.width_, v.Integer()); }},
    {"TabOrder", [](TControl& c, const StoredValue& v) { c.tabOrder_ = v.Integer(); }},
    {"TabStop", [](TControl& c, const StoredValue& v) { c.SetTabStop(v.Boolean()); }},
    {"Visible",
     [](TControl& c, const StoredValue& v) {
         const bool visible = v.Boolean();
         if (c.widget_) c.widget_->setVisible(visible);
     }},
    {"Enabled",
     [](TControl& c, const StoredValue& v) {
         const bool enabled = v.Boolean();
         if (c.widget_) c.widget_->setEnabled(enabled);
     }},
};

void TControl::SetTabStop(bool tabStop) {
    tabStop_ = tabStop;
    // StrongFocus takes the focus by Tab and by click, NoFocus by neither.
    if (widget_) widget_->setFocusPolicy(tabStop_ ? Qt::StrongFocus : Qt::NoFocus);
}

bool TControl::SetProperty(std::string_view name, const PropertyValue& value) {
    if (SetFromTable(kProperties, *this, name, value)) return true;
    // The widget bears the control's stored name.
    if (name == "Name" && widget_ && value.kind == PropertyValue::Kind::String)
        widget_->setObjectName(QString::fromStdString(value.text));
    return TComponent::SetProperty(name, value);
}

void TControl::SetParentComponent(TComponent* parent) {
    // A parent that is not a control gives null, and the widget then stays where it is.
    parent_ = dynamic_cast<TControl*>(parent);
    if (parent_ && widget_ && parent_->ClientWidget()) {
        // Qt hides a widget when it gets a new parent, hence the show() after the bounds are
        // applied again.
        widget_->setParent(parent_->ClientWidget());
        ApplyBounds();
        widget_->show();
    }
}

}  // namespace nv
