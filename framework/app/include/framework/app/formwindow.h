// TFormWindow: the top-level Qt window of a TForm. It holds the scroll area
// whose canvas is the form's client area and passes activation, closing and
// Tab/Shift+Tab to its form. Owned by the form (through TControl).
// Assistive technology sees a frame named by the caption.
#pragma once

#include <QWidget>

class QScrollArea;

namespace nv {

class TForm;

class TFormWindow : public QWidget {
    Q_OBJECT

public:
    explicit TFormWindow(TForm* form);
    ~TFormWindow() override;

    QWidget* Canvas() const { return canvas_; }
    QScrollArea* ScrollArea() const { return scroll_; }
    // Detaches the window from its form (the form is going).
    void Detach() { form_ = nullptr; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    TForm* form_;
    QScrollArea* scroll_;
    QWidget* canvas_;
};

}  // namespace nv
