// Colour values of descriptions: the named system colours (clBtnFace,
// clWindow, clWindowText, ...) taken from the platform palette, the fixed
// named colours (clBlack, clWhite, ...) and numbers $00BBGGRR.
#pragma once

#include "core/property.h"

#include <QColor>
#include <QPalette>

namespace nv {

// The colour a stored value names; one that names none is invalid.
QColor ColorOf(const StoredValue& value);
// The palette role a system colour stands for (QPalette::NoRole otherwise),
// so that a widget can follow the platform palette.
QPalette::ColorRole SystemColorRole(const PropertyValue& value);

}  // namespace nv
