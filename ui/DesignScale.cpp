#include "DesignScale.h"

#include <algorithm>
#include <cmath>
#include <optional>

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
        needed = {ButtonCaptionWidth(*button), button->fontMetrics().height()};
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

int ButtonCaptionWidth(const QPushButton& button) {
    return button.fontMetrics().horizontalAdvance(button.text()) + 6;
}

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

QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

namespace {

// The rectangle moved, not resized, so that as much of it as fits lies within the area, its top
// left corner first.
QRect KeptWithin(QRect rect, const QRect& area) {
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

// The gap between two windows side by side: enough to see where one ends and the other begins.
constexpr int kGap = 8;
// A window that has to cover another is moved down and right by about a title bar's height, so
// that the other's title and left edge still show.
constexpr int kOffset = 32;

}  // namespace

void CentreOver(QWidget& window, const QWidget* owner) {
    if (owner == nullptr || !owner->isVisible()) {
        CentreOnScreen(window);
        return;
    }
    // A window about to be shown (in its show event) has no frame yet: it will get its owner's.
    const bool framed = window.isVisible() && window.testAttribute(Qt::WA_Mapped);
    const QSize size = framed ? window.frameGeometry().size() : window.size().grownBy(FrameMargins(*owner));
    QRect rect(QPoint(), size);
    rect.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen())
        rect = KeptWithin(rect, screen->availableGeometry());
    // A window made but not yet shown by the window system (in its show event) has no frame to
    // place: its client is placed where the frame will leave it.
    if (window.testAttribute(Qt::WA_WState_Created) && !framed) {
        const QMargins frame = FrameMargins(*owner);
        window.setGeometry(QRect(rect.topLeft() + QPoint(frame.left(), frame.top()), window.size()));
    } else {
        window.move(rect.topLeft());
    }
}

QRect PlaceBeside(const QRect& owner, const QRect& keepVisible, QSize wanted, QSize least, const QRect& screen) {
    least = least.boundedTo(screen.size());
    wanted = wanted.expandedTo(least).boundedTo(screen.size());
    // Beside a rectangle: on the side with more room, if that side has room for the least width.
    const auto beside = [&](const QRect& next) -> std::optional<QRect> {
        const int right = screen.right() - next.right() - kGap;
        const int left = next.left() - screen.left() - kGap;
        const int room = std::max(right, left);
        if (room < least.width())
            return std::nullopt;
        QRect rect(QPoint(), QSize(std::min(wanted.width(), room), wanted.height()));
        rect.moveTop(owner.top());
        if (right >= left)
            rect.moveLeft(next.right() + 1 + kGap);
        else
            rect.moveRight(next.left() - 1 - kGap);
        return KeptWithin(rect, screen);
    };
    if (const auto rect = beside(owner))
        return *rect;
    if (const auto rect = beside(keepVisible))
        return *rect;
    const int below = screen.bottom() - keepVisible.bottom() - kGap;
    if (below >= least.height()) {
        QRect rect(QPoint(), QSize(wanted.width(), std::min(wanted.height(), below)));
        rect.moveTopLeft({owner.left(), keepVisible.bottom() + 1 + kGap});
        return KeptWithin(rect, screen);
    }
    return KeptWithin(QRect(owner.topLeft() + QPoint(kOffset, kOffset), wanted), screen);
}
