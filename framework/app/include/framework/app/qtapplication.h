// TQtApplication: the program's QApplication. It keeps exceptions from
// crossing Qt's event dispatch: one that escapes the handling of an event
// goes to the application object's error report (the error box) and the loop
// goes on. When the desktop session ends, it ends the program through the
// application object, whatever is on screen.
#pragma once

#include <QApplication>

namespace nv {

class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv);
    ~TQtApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;
};

}  // namespace nv
