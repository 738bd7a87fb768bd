// Windows designed in pixels at one font: the design font, the scale at which every caption
// fits, placing the controls at their designed rectangles, and placing windows on the screen.
#pragma once

#include <span>

#include <QFont>
#include <QRect>

class QWidget;

// A control and where the design puts it, relative to its parent (a group box's children
// relative to the group box), in pixels at the design font. A window's own entry, at 0, 0, gives
// its client size.
struct TDesignedPlace {
    QWidget* widget;
    QRect rect;
};

// The designed font: 8 points, sans serif.
QFont DesignFont();

QRect Scaled(const QRect& r, double scale);

// The smallest scale, at least 1, at which every caption fits: check boxes, radio items and push
// buttons in their designed rectangles, labels in their height and within their parent's margin.
// The window then grows in proportion rather than clip a caption.
double FitScale(std::span<const TDesignedPlace> places);

// Puts every control at its rectangle times the scale, and fixes the window's size; labels grow
// to their text. The children of
// a group box are spread over the inside of its frame in the designed proportions, so that the
// designed space above the first item and below the last shows whatever room the style gives the
// caption. A group box must come before its children.
void PlaceControls(std::span<const TDesignedPlace> places, double scale);

// The width a window needs to show its whole title beside the title bar's icon and buttons.
int TitleFitWidth(const QWidget& window);

// Moves a window, at its current size, to the middle of the screen's free area.
void CentreOnScreen(QWidget& window);
