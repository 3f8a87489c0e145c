// Colour values: system colours through the application palette.
#include "framework/controls/colors.h"

#include "core/text.h"

#include <QGuiApplication>

namespace nv {

namespace {

// Turns a stored colour, either a number or a name, into a QColor. ColorOf splits a number into
// its channels; a name is looked up first among the system colours, through SystemColorRole, and
// then among the fixed ones. Both tables are searched without regard to case.
struct SystemColor {
    const char* name;
    QPalette::ColorRole role;
};

// clWindow maps to Base, the background of text fields, while Qt's Window role, the general
// background, serves clBtnFace.
const SystemColor kSystemColors[] = {
    {"clBtnFace", QPalette::Window},           {"clWindow", QPalette::Base},
    {"clWindowText", QPalette::WindowText},    {"clBtnText", QPalette::ButtonText},
    {"clHighlight", QPalette::Highlight},      {"clHighlightText", QPalette::HighlightedText},
    {"clInfoBk", QPalette::ToolTipBase},       {"clInfoText", QPalette::ToolTipText},
    {"clBtnHighlight", QPalette::Light},       {"clBtnShadow", QPalette::Dark},
    {"clGrayText", QPalette::PlaceholderText}, {"cl3DLight", QPalette::Midlight},
    {"cl3DDkShadow", QPalette::Shadow},
};

struct FixedColor {
    const char* name;
    int r, g, b;
};

const FixedColor kFixedColors[] = {
    {"clBlack", 0, 0, 0},       {"clMaroon", 128, 0, 0},    {"clGreen", 0, 128, 0},
    {"clOlive", 128, 128, 0},   {"clNavy", 0, 0, 128},      {"clPurple", 128, 0, 128},
    {"clTeal", 0, 128, 128},    {"clGray", 128, 128, 128},  {"clSilver", 192, 192, 192},
    {"clRed", 255, 0, 0},       {"clLime", 0, 255, 0},      {"clYellow", 255, 255, 0},
    {"clBlue", 0, 0, 255},      {"clFuchsia", 255, 0, 255}, {"clAqua", 0, 255, 255},
    {"clWhite", 255, 255, 255},
};

}  // namespace

QPalette::ColorRole SystemColorRole(const PropertyValue& value) {
    // NoRole stands both for a value that is no identifier and for a name not in the table;
    // ColorOf then goes on to the fixed colours.
    if (value.kind != PropertyValue::Kind::Identifier) return QPalette::NoRole;
    for (const SystemColor& c : kSystemColors)
        if (SameText(c.name, value.text)) return c.role;
    return QPalette::NoRole;
}

QColor ColorOf(const StoredValue& stored) {
    const PropertyValue& value = stored.Value();
    if (value.kind == PropertyValue::Kind::Integer) {
        if (value.integer < 0 || value.integer > 0xFFFFFF) stored.Invalid();
        const auto v = static_cast<std::uint32_t>(value.integer);
        return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>((v >> 16) & 0xFF));
    }
    if (value.kind == PropertyValue::Kind::Identifier) {
        const QPalette::ColorRole role = SystemColorRole(value);
        if (role != QPalette::NoRole)
            return QGuiApplication::palette().color(QPalette::Active, role);
        for (const FixedColor& c : kFixedColors)
            if (SameText(c.name, value.text)) return QColor(c.r, c.g, c.b);
    }
    stored.Invalid();
}

}  // namespace nv
