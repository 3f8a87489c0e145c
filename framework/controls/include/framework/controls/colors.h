// Colour values of descriptions: the named system colours (clBtnFace,
// clWindow, clWindowText, ...) taken from the platform palette, the fixed
// named colours (clBlack, clWhite, ...) and numbers $00BBGGRR.
#pragma once

#include "core/property.h"

#include <QColor>
#include <QPalette>

namespace nv {

// Raises Exception for a value that names no colour.
QColor ColorFromValue(const PropertyValue& value);
// The palette role a system colour stands for (QPalette::NoRole otherwise),
// so that a widget can follow the platform palette.
QPalette::ColorRole SystemColorRole(const PropertyValue& value);

}  // namespace nv
