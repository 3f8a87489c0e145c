// TGlyph: a button's picture read from a glyph resource, the normal picture
// and its greyed copy side by side, each an outline. An outline is drawn at
// the device's own resolution with every whole grid line on a whole device
// pixel, so the picture is sharp at any scale, and in an ink taken from the
// palette, so it reads in light and dark themes alike. It is read without
// Qt's image plugins or an SVG renderer, whose loading would cost start-up
// time.
//
// A glyph resource is text. A line starting with "#" is a comment; "size W H"
// gives the grid of both pictures side by side (each is W/2 wide, the greyed
// copy is the right half); "normal" and "greyed" start each picture's
// outline, given in SVG path data with absolute commands only (M, L, H, V,
// C, Z) in grid units and filled with the non-zero rule.
#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <vector>

class QPainter;

namespace nv {

class TGlyph {
public:
    TGlyph() = default;
    // The glyph in the resource at path; a null glyph when there is none or
    // it is not well formed.
    static TGlyph FromResource(const QString& path);

    bool IsNull() const { return size_.isEmpty(); }
    // The size of one picture, in grid units.
    QSizeF PictureSize() const { return {size_.width() / 2, size_.height()}; }
    // Fills the normal or the greyed picture with ink, one grid unit drawn
    // as scale logical pixels, its top left corner at topLeft.
    void Paint(QPainter& painter, QPointF topLeft, double scale, bool greyed,
               const QColor& ink) const;

private:
    struct Segment {
        char command;  // M, L, C or Z
        std::array<QPointF, 3> points;
    };

    QSizeF size_;
    std::array<std::vector<Segment>, 2> pictures_;  // normal, greyed
};

// The contrast ratio of two colours, from 1 to 21, as the relative
// luminance of each gives it.
double ContrastRatio(const QColor& a, const QColor& b);
// The ink of a picture on background: the text colour, unless it stands out
// from the background by less than 4.5:1; then black or white, whichever
// stands out more.
QColor GlyphInk(const QColor& text, const QColor& background);
// The ink of a greyed picture: two fifths of the way from the background to
// the normal ink, plainly fainter than the normal picture yet visible.
QColor GreyedInk(const QColor& ink, const QColor& background);

}  // namespace nv
