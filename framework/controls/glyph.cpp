// TGlyph: reading a glyph resource's outlines and filling them on the
// device's pixel grid; the inks and their contrast.
#include "framework/controls/glyph.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

namespace nv {

namespace {

// Reads SVG path data with absolute commands into segments; H and V become
// lines. False when the data is not well formed.
class PathReader {
public:
    explicit PathReader(const std::string& text) : text_(text) {}

    bool Read(std::vector<std::array<QPointF, 3>>& points, std::string& commands) {
        char command = 0;
        for (;;) {
            SkipSpace();
            if (at_ >= text_.size()) return true;
            const char c = text_[at_];
            if (std::isalpha(static_cast<unsigned char>(c))) {
                command = c;
                ++at_;
                if (command == 'Z') {
                    commands += 'Z';
                    points.push_back({start_, start_, start_});
                    current_ = start_;
                    command = 0;  // no numbers may follow
                }
                continue;
            }
            std::array<QPointF, 3> p{};
            switch (command) {
            case 'M':
            case 'L':
                if (!Point(p[0])) return false;
                if (command == 'M') start_ = p[0];
                commands += command;
                command = 'L';  // further pairs after a move are lines
                break;
            case 'H':
            case 'V': {
                double v = 0;
                if (!Number(v)) return false;
                p[0] = command == 'H' ? QPointF(v, current_.y()) : QPointF(current_.x(), v);
                commands += 'L';
                break;
            }
            case 'C':
                if (!Point(p[0]) || !Point(p[1]) || !Point(p[2])) return false;
                commands += 'C';
                break;
            default: return false;  // a number without a command, or an unknown command
            }
            current_ = command == 'C' ? p[2] : p[0];
            points.push_back(p);
        }
    }

private:
    void SkipSpace() {
        while (at_ < text_.size() &&
               (std::isspace(static_cast<unsigned char>(text_[at_])) || text_[at_] == ','))
            ++at_;
    }
    bool Number(double& v) {
        SkipSpace();
        if (at_ >= text_.size()) return false;
        const char* begin = text_.c_str() + at_;
        char* end = nullptr;
        v = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(v)) return false;
        at_ += static_cast<std::size_t>(end - begin);
        return true;
    }
    bool Point(QPointF& p) {
        double x = 0, y = 0;
        if (!Number(x) || !Number(y)) return false;
        p = QPointF(x, y);
        return true;
    }

    const std::string& text_;
    std::size_t at_ = 0;
    QPointF start_, current_;
};

bool Whole(double v) { return std::abs(v - std::round(v)) < 1e-9; }

double Channel(int value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) +
           0.0722 * Channel(rgb.blue());
}

}  // namespace

TGlyph TGlyph::FromResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    TGlyph glyph;
    QSizeF size;
    int picture = -1;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const std::string line = raw.trimmed().toStdString();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("size ", 0) == 0) {
            double w = 0, h = 0;
            if (std::sscanf(line.c_str() + 5, "%lf %lf", &w, &h) != 2 || w <= 0 || h <= 0)
                return {};
            size = QSizeF(w, h);
        } else if (line == "normal" || line == "greyed") {
            picture = line == "normal" ? 0 : 1;
        } else {
            if (picture < 0) return {};
            std::vector<std::array<QPointF, 3>> points;
            std::string commands;
            if (!PathReader(line).Read(points, commands)) return {};
            for (std::size_t i = 0; i < commands.size(); ++i)
                glyph.pictures_[static_cast<std::size_t>(picture)].push_back(
                    {commands[i], points[i]});
        }
    }
    if (size.isEmpty() || glyph.pictures_[0].empty() || glyph.pictures_[1].empty()) return {};
    glyph.size_ = size;
    return glyph;
}

void TGlyph::Paint(QPainter& painter, QPointF topLeft, double scale, bool greyed,
                   const QColor& ink) const {
    if (IsNull()) return;
    // Whole grid lines fall on whole device pixels: the corner is put on one,
    // and every whole grid coordinate is rounded to one after scaling.
    const QTransform toDevice = painter.deviceTransform();
    bool invertible = false;
    const QTransform toLogical = toDevice.inverted(&invertible);
    if (!invertible) return;
    const QPointF cornerOnDevice = toDevice.map(topLeft);
    const QPointF corner =
        toLogical.map(QPointF(std::round(cornerOnDevice.x()), std::round(cornerOnDevice.y())));
    const double shift = greyed ? size_.width() / 2 : 0;
    auto place = [&](QPointF grid) {
        grid.rx() -= shift;
        QPointF device = toDevice.map(corner + grid * scale);
        if (Whole(grid.x())) device.setX(std::round(device.x()));
        if (Whole(grid.y())) device.setY(std::round(device.y()));
        return toLogical.map(device);
    };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const Segment& s : pictures_[greyed ? 1 : 0]) {
        switch (s.command) {
        case 'M': path.moveTo(place(s.points[0])); break;
        case 'L': path.lineTo(place(s.points[0])); break;
        case 'C': path.cubicTo(place(s.points[0]), place(s.points[1]), place(s.points[2])); break;
        case 'Z': path.closeSubpath(); break;
        default: break;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, ink);
    painter.restore();
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor GlyphInk(const QColor& text, const QColor& background) {
    if (ContrastRatio(text, background) >= 4.5) return text;
    const QColor black(0, 0, 0), white(255, 255, 255);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

QColor GreyedInk(const QColor& ink, const QColor& background) {
    auto mix = [](int from, int to) {
        return static_cast<int>(std::lround(from + 0.4 * (to - from)));
    };
    const QColor a = background.toRgb(), b = ink.toRgb();
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace nv
