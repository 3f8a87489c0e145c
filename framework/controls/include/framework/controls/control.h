// TControl: a visible component of a form, standing on one Qt widget. The
// component owns its widget and deletes it when it goes; the widget's Qt
// parent is the client area of the control's parent (a form or a control),
// set from the description's nesting.
#pragma once

#include "core/component.h"

#include <QPointer>
#include <QWidget>

namespace nv {

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;  // deletes the widget

    QWidget* Widget() const { return widget_; }
    // Where child controls are placed (by default the widget itself).
    virtual QWidget* ClientWidget() const { return widget_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual void SetBounds(int left, int top, int width, int height);
    int TabOrder() const { return tabOrder_; }
    bool TabStop() const { return tabStop_; }
    // A control that is no tab stop never takes the focus by keyboard.
    void SetTabStop(bool tabStop);

    // Left, Top, Width, Height, TabOrder, TabStop, Visible, Enabled.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    void SetParentComponent(TComponent* parent) override;
    TControl* Parent() const { return parent_; }

protected:
    // Adopts the widget (called once by the subclass's constructor).
    void SetWidget(QWidget* widget);
    // Moves and sizes the widget to the stored bounds.
    virtual void ApplyBounds();

private:
    static const PropertySetter<TControl> kProperties[];

    QPointer<QWidget> widget_;
    TControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int tabOrder_ = -1;
    bool tabStop_ = true;
};

}  // namespace nv
