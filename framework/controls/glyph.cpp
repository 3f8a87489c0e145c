// TGlyph: reading a glyph resource's outlines and filling them on the
// device's pixel grid; the inks and their contrast.
#include "framework/controls/glyph.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace nv {

namespace {

// Reads SVG path data with absolute commands into segments; H and V become
// lines. False when the data is not well formed.
class PathReader {
public:
    explicit PathReader(std::string_view text) : text_(text) {}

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

    // The next number, after spaces or commas.
    bool Number(double& v) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == '+') ++at_;  // "+" is allowed, "-" read below
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        const auto [stop, error] = std::from_chars(begin, end, v);
        if (error != std::errc() || !std::isfinite(v)) return false;
        at_ += static_cast<std::size_t>(stop - begin);
        return true;
    }

private:
    void SkipSpace() {
        while (at_ < text_.size() &&
               (std::isspace(static_cast<unsigned char>(text_[at_])) || text_[at_] == ','))
            ++at_;
    }
    bool Point(QPointF& p) {
        double x = 0, y = 0;
        if (!Number(x) || !Number(y)) return false;
        p = QPointF(x, y);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    QPointF start_, current_;
};

// text without the spaces at either end.
std::string_view Trimmed(std::string_view text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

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
    // A compiled-in resource is read where it lies, without a copy.
    const qint64 length = file.size();
    const uchar* mapped = length > 0 ? file.map(0, length) : nullptr;
    const QByteArray read = mapped ? QByteArray() : file.readAll();
    const std::string_view text =
        mapped ? std::string_view(reinterpret_cast<const char*>(mapped),
                                  static_cast<std::size_t>(length))
               : std::string_view(read.constData(), static_cast<std::size_t>(read.size()));
    TGlyph glyph;
    QSizeF size;
    int picture = -1;
    std::vector<std::array<QPointF, 3>> points;
    std::string commands;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t newline = std::min(text.find('\n', from), text.size());
        const std::string_view line = Trimmed(text.substr(from, newline - from));
        from = newline + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line.substr(0, 5) == "size ") {
            PathReader numbers(line.substr(5));
            double w = 0, h = 0;
            if (!numbers.Number(w) || !numbers.Number(h) || w <= 0 || h <= 0) return {};
            size = QSizeF(w, h);
        } else if (line == "normal" || line == "greyed") {
            picture = line == "normal" ? 0 : 1;
        } else {
            if (picture < 0) return {};
            points.clear();
            commands.clear();
            if (!PathReader(line).Read(points, commands)) return {};
            auto& segments = glyph.pictures_[static_cast<std::size_t>(picture)];
            for (std::size_t i = 0; i < commands.size(); ++i)
                segments.push_back({commands[i], points[i]});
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
    // The order of the colours doesn't matter. The added 0.05 keeps the divisor above zero: black
    // and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor GlyphInk(const QColor& text, const QColor& background) {
    if (ContrastRatio(text, background) >= 4.5) return text;
    const QColor black(0, 0, 0), white(255, 255, 255);
    // On a grey of 128 black gives about 5.3 and white about 3.9, so black is taken, as it is on a
    // tie.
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
