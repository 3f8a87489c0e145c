// The control held down by the mouse, for the cancel-mode event.
#include "framework/controls/cancelmode.h"

#include <QPointer>
#include <QWidget>

namespace nv {

namespace {

QPointer<QWidget>& Holder() {
    static QPointer<QWidget> holder;
    return holder;
}

}  // namespace

void SetMouseHolder(QWidget* holder) { Holder() = holder; }

QWidget* MouseHolder() { return Holder().data(); }

}  // namespace nv
