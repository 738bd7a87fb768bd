#include "DesignScale.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

namespace {

// Where the design draws a group box's frame: the top line through the middle of the 13-pixel
// caption, the bottom line at the box's bottom edge.
constexpr int kDesignedFrameTop = 6;
// The designed space between a window's (or group box's) edge and its controls.
constexpr int kMargin = 8;

const TDesignedPlace* PlaceOf(std::span<const TDesignedPlace> places, const QWidget* widget) {
    const auto found = std::find_if(places.begin(), places.end(), [widget](const auto& p) { return p.widget == widget; });
    return found == places.end() ? nullptr : &*found;
}

// The scale at which a control's caption fits. A label widens itself to its text (PlaceControls),
// so its text needs only the room to the right margin of its parent.
double CaptionScale(std::span<const TDesignedPlace> places, const TDesignedPlace& place) {
    const QWidget* widget = place.widget;
    QSize needed;
    int room = place.rect.width();
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
        needed = widget->sizeHint();
    } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        needed = {button->fontMetrics().horizontalAdvance(button->text()) + 6, button->fontMetrics().height()};
    } else if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty()) {
        needed = label->sizeHint();
        if (const TDesignedPlace* parent = PlaceOf(places, widget->parentWidget()))
            room = std::max(room, parent->rect.width() - kMargin - place.rect.x());
    } else {
        return 1.0;
    }
    return std::max(double(needed.width()) / room, double(needed.height()) / place.rect.height());
}

}  // namespace

QFont DesignFont() {
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QRect Scaled(const QRect& r, double scale) {
    const auto s = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    return QRect(s(r.x()), s(r.y()), s(r.width()), s(r.height()));
}

double FitScale(std::span<const TDesignedPlace> places) {
    double scale = 1.0;
    for (const auto& place : places)
        if (!place.widget->isWindow())
            scale = std::max(scale, CaptionScale(places, place));
    return scale;
}

void PlaceControls(std::span<const TDesignedPlace> places, double scale) {
    for (const auto& place : places) {
        QRect rect = Scaled(place.rect, scale);
        if (place.widget->isWindow()) {
            place.widget->setFixedSize(rect.size());
            continue;
        }
        if (const auto* group = qobject_cast<const QGroupBox*>(place.widget->parentWidget())) {
            // The frame's lines as this style draws them: the contents lie inside by the side margin.
            const QRect inside = group->contentsRect();
            const int margin = inside.left();
            const double top = inside.top() - margin;
            const double bottom = inside.bottom() + 1 + margin;
            const TDesignedPlace* designed = PlaceOf(places, group);
            const double designedHeight = designed ? designed->rect.height() : group->height() / scale;
            const double stretch = (bottom - top) / (designedHeight - kDesignedFrameTop);
            rect.moveTop(static_cast<int>(std::lround(top + (place.rect.y() - kDesignedFrameTop) * stretch)));
        }
        if (qobject_cast<QLabel*>(place.widget))
            rect.setSize(rect.size().expandedTo(place.widget->sizeHint()));
        place.widget->setGeometry(rect);
    }
}

int TitleFitWidth(const QWidget& window) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The icon at the left, and close, maximise and minimise buttons at the right, each about
    // as wide as the title bar is high.
    const int bar = std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight), 2 * metrics.height());
    return metrics.horizontalAdvance(window.windowTitle()) + 4 * bar;
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    window.move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}
