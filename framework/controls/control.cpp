// TControl: geometry and parenting of a control's widget.
#include "framework/controls/control.h"

#include "core/exception.h"

namespace nv {

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() { delete widget_.data(); }

void TControl::SetWidget(QWidget* widget) {
    widget_ = widget;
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

static int IntegerOf(std::string_view name, const PropertyValue& value) {
    if (value.kind != PropertyValue::Kind::Integer)
        throw Exception("Invalid value for property " + std::string(name));
    return static_cast<int>(value.integer);
}

static bool BooleanOf(std::string_view name, const PropertyValue& value) {
    if (value.kind != PropertyValue::Kind::Boolean)
        throw Exception("Invalid value for property " + std::string(name));
    return value.boolean;
}

bool TControl::SetProperty(std::string_view name, const PropertyValue& value) {
    if (name == "Left") {
        SetBounds(IntegerOf(name, value), top_, width_, height_);
    } else if (name == "Top") {
        SetBounds(left_, IntegerOf(name, value), width_, height_);
    } else if (name == "Width") {
        SetBounds(left_, top_, IntegerOf(name, value), height_);
    } else if (name == "Height") {
        SetBounds(left_, top_, width_, IntegerOf(name, value));
    } else if (name == "TabOrder") {
        tabOrder_ = IntegerOf(name, value);
    } else if (name == "TabStop") {
        tabStop_ = BooleanOf(name, value);
        if (widget_) widget_->setFocusPolicy(tabStop_ ? Qt::StrongFocus : Qt::NoFocus);
    } else if (name == "Visible") {
        if (widget_) widget_->setVisible(BooleanOf(name, value));
    } else if (name == "Enabled") {
        if (widget_) widget_->setEnabled(BooleanOf(name, value));
    } else {
        if (name == "Name" && widget_ && value.kind == PropertyValue::Kind::String)
            widget_->setObjectName(QString::fromStdString(value.text));
        return TComponent::SetProperty(name, value);
    }
    return true;
}

void TControl::SetParentComponent(TComponent* parent) {
    parent_ = dynamic_cast<TControl*>(parent);
    if (parent_ && widget_ && parent_->ClientWidget()) {
        widget_->setParent(parent_->ClientWidget());
        ApplyBounds();
        widget_->show();
    }
}

}  // namespace nv
