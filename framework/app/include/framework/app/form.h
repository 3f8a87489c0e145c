// TForm: a module that is a window. Its widget is a top-level window whose
// client area is a scrollable canvas; the controls of its description are
// placed on that canvas, anchored to its top left corner. Derive from it,
// register event methods and name the description in the constructor, bind
// the members in BindMembers; the application creates it and owns it. The
// first form created becomes the application's main window; closing that
// one ends the program.
#pragma once

#include "framework/app/module.h"
#include "framework/controls/control.h"

#include <QColor>
#include <QFont>

#include <string>
#include <vector>

namespace nv {

class TFormWindow;
enum class TShowCommand;

enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TControl, public TModule {
public:
    // The frame assumed while the window system has told none: a 4-pixel
    // border on every side and a 23-pixel title bar (border included).
    static constexpr int kAssumedBorder = 4;
    static constexpr int kAssumedTitle = 23;

    explicit TForm(TComponent* owner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }
    bool IsForm() const override { return true; }

    // Left, Top: the outer top left corner; Width, Height: the outer size.
    QWidget* ClientWidget() const override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    TPosition Position() const { return position_; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    // Set of biSystemMenu, biMinimize, biMaximize, biHelp.
    const std::vector<std::string>& BorderIcons() const { return borderIcons_; }
    TWindowState WindowState() const { return windowState_; }
    bool AutoScroll() const { return autoScroll_; }
    bool Scaled() const { return scaled_; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    int TextHeight() const { return textHeight_; }
    QFont Font() const;
    TControl* ActiveControl() const { return activeControl_; }
    // The stored Visible: a form other than the main window shows itself
    // once created when it is set.
    bool StoredVisible() const { return storedVisible_; }

    // The controls that take part in Tab cycling, in TabOrder.
    std::vector<TControl*> TabStops() const;
    // Moves the focus to the next (previous) tab stop, wrapping around.
    bool SelectNext(bool forward);

    // Shows the window as the launcher asked (the main loop's first show).
    void ShowFirst(TShowCommand command);
    void Show();
    bool Visible() const;
    void Close();

    // Applies the pixels-per-inch rule for a screen of screenDpi: font
    // height times screenDpi / PixelsPerInch, then, when the height of "0"
    // differs from TextHeight, every control's edges times the new height
    // over TextHeight. Nothing when Scaled is off or screenDpi is 96.
    void ScaleForScreen(int screenDpi);

    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override;  // ActiveControl
    void SetReference(std::string_view name, TComponent* target) override;
    bool IsEventProperty(std::string_view name) const override;  // OnCreate, OnDestroy
    void SetEvent(std::string_view name, TNotifyEvent handler) override;
    void ModuleLoaded() override;

    // --- Called by the window. -----------------------------------------------
    void WindowActivated();
    void WindowCloseRequested();
    void WindowFrameKnown();

protected:
    void ApplyBounds() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    static const PropertySetter<TForm> kProperties[];

    void ApplyWindowFlags();
    void ApplyFont();
    void LabelControls();
    QPoint PlaceOnScreen() const;
    int RoundingSlack() const;
    void UpdateScrollRange();
    void UpdateTabOrder();
    void FrameSize(int& width, int& height) const;

    TFormWindow* window_ = nullptr;  // owned through TControl
    std::string caption_;
    TPosition position_ = TPosition::poDesigned;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    std::vector<std::string> borderIcons_{"biSystemMenu", "biMinimize", "biMaximize"};
    TWindowState windowState_ = TWindowState::wsNormal;
    bool autoScroll_ = true;
    bool scaled_ = true;
    bool storedVisible_ = false;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    std::string fontName_ = "Sans Serif";
    int fontHeight_ = -11;  // negative: pixels; positive: points
    std::vector<std::string> fontStyle_;
    QColor fontColor_;
    QColor color_;
    TControl* activeControl_ = nullptr;
    int frameWidth_ = -1;  // the frame the size was computed with
    int frameHeight_ = -1;
};

}  // namespace nv
