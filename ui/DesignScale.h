// Windows designed in pixels at one font: the design font, the scale at which every caption
// fits, placing the controls at their designed rectangles, and placing windows on the screen.
#pragma once

#include <span>

#include <QFont>
#include <QMargins>
#include <QRect>

class QPushButton;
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

// The width a push button's caption needs, in pixels at its font.
int ButtonCaptionWidth(const QPushButton& button);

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

// The frame the window manager draws around a shown window; a window about to be shown gets the
// same frame as its owner, so the owner's is the best guess for it.
QMargins FrameMargins(const QWidget& window);

// Moves a window, at its current size, to the middle of the window it belongs to, kept within the
// screen's free area; without a shown owner, to the middle of the screen.
void CentreOver(QWidget& window, const QWidget* owner);

// Where a window that accompanies another goes, frames included: beside the owner on the side
// with more room, as wide as it wants or as the room allows, its top level with the owner's.
// Where neither side has room for the least width, beside the owner's part that must stay
// visible (its options); failing that, below that part; failing that, offset from the owner's
// top left corner by about a title bar's height. Always within the screen's free area.
QRect PlaceBeside(const QRect& owner, const QRect& keepVisible, QSize wanted, QSize least, const QRect& screen);
