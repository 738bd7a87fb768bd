/*
 * Builds the About window's controls once, in the constructor, then lays them out from a table of
 * design rectangles at one common scale. After that the same object is shown and hidden
 * repeatedly: Present brings it to the front, the OK button only hides it, and the show handler
 * centres it the first time.
 */
#include "Unit2.h"

#include <QLabel>
#include <QPushButton>

#include "Application.h"
#include "Artwork.h"
#include "DesignScale.h"

TForm2* Form2 = nullptr;

namespace {

constexpr QSize kClientSize(229, 138);

// The parent owns the label. With points at 0 the inherited font stays untouched and bold is
// ignored too.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int points, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (points > 0) {
        QFont font = label->font();
        font.setPointSize(points);
        font.setBold(bold);
        label->setFont(font);
    }
    return label;
}

}  // namespace

// A dialog window: window managers give it no minimise or maximise button (no window flag asks
// for them either), and it stays above the main window.
TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("About"));
    setModal(false);
    setFont(DesignFont());

    Image1 = MakeLabel(this, "Image1", QString(), 0, false);
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Glyphmill 1.0"), 10, true);
    Label2 = MakeLabel(this, "Label2", tr("© 2026 Glyphmill contributors"), 0, false);
    Label3 = MakeLabel(this, "Label3", tr("Korvane Translators Utility"), 10, false);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("glyphmill.example.org"), 10, true);
    Label4->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button1 = new QPushButton(tr("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });

    // Design units, with the window itself first. Button1 is centred: (229 - 75) / 2 = 77.
    const TDesignedPlace places[] = {
        {this, QRect(QPoint(), kClientSize)},
        {Image1, {8, 8, 33, 33}},    {Label1, {56, 8, 169, 16}},  {Label2, {72, 32, 132, 13}},
        {Label3, {40, 57, 150, 16}}, {Label4, {48, 81, 133, 16}}, {Button1, {77, 105, 75, 25}},
    };
    const double scale = FitScale(places);
    // Must come before the picture is drawn, which reads Image1's width.
    PlaceControls(places, scale);
    // Drawn from the vector artwork at the size the picture got.
    Image1->setPixmap(ProgramPicture(Image1->width()));
}

void TForm2::Button1Click() { hide(); }

void TForm2::Present() {
    // Clears only the minimised bit, so other states survive; show() alone would leave a minimised
    // window minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm2::showEvent(QShowEvent* event) {
    // Show events recur after each hide, and centring again would undo the user's move.
    if (!placed_) {
        placed_ = true;
        CentreOnScreen(*this);
    }
    QDialog::showEvent(event);
}
