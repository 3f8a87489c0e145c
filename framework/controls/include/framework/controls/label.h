// TLabel: a static caption on a form, standing on a QLabel. Owned by its
// form like every control; it draws its text only (no accelerator, no
// associated control) on the window's own background. To assistive
// technology it can name a control, as the label of that control.
#pragma once

#include "framework/controls/control.h"

#include <string>

class QLabel;

namespace nv {

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    ~TLabel() override;
    const char* ClassName() const override { return "TLabel"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // Caption, AutoSize, and the geometry of every control.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    void Loaded() override;

    // With AutoSize: makes the label exactly as large as its caption in the
    // font it has now (called again whenever its font changes).
    void AdjustBounds();

    // The control whose name this label gives to assistive technology, with
    // a labelled-by relation to the label (null: none). The caption still
    // shows as it is and gives no accelerator key; focus and clicks are as
    // before.
    void SetLabelled(QWidget* control);
    QWidget* Labelled() const;

protected:
    void ApplyBounds() override;

private:
    void ShowCaption();

    QLabel* label_ = nullptr;  // owned through TControl
    std::string caption_;
    bool autoSize_ = true;
    bool adjusting_ = false;
};

}  // namespace nv
