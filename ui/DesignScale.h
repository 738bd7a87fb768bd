// Places designed in pixels, grown in proportion when this system's font needs more room than
// the design gave a caption.
#pragma once

#include <cmath>

#include <QRect>

inline QRect Scaled(const QRect& r, double scale) {
    const auto s = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    return QRect(s(r.x()), s(r.y()), s(r.width()), s(r.height()));
}
