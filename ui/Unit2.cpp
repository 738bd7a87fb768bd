#include "Unit2.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "Application.h"
#include "Artwork.h"
#include "DesignScale.h"

TForm2* Form2 = nullptr;

namespace {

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

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(ProgramIcon());
    setModal(false);
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    Image1 = MakeLabel(this, "Image1", QString(), 0, false);
    Image1->setPixmap(ProgramPicture(33));
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Glyphmill 1.0"), 10, true);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("© 2026 Glyphmill contributors"), 0, false);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Korvane Translators Utility"), 10, false);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("glyphmill.example.org"), 10, true);
    Label4->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });

    const struct {
        QWidget* widget;
        QRect rect;
    } places[] = {{Image1, {8, 8, 33, 33}},      {Label1, {56, 8, 169, 16}},   {Label2, {72, 32, 132, 13}},
                  {Label3, {40, 57, 150, 16}},   {Label4, {48, 81, 133, 16}},  {Button1, {77, 105, 75, 25}}};
    // As in the main window: grow in proportion rather than clip a caption.
    double scale = 1.0;
    for (const auto& p : places)
        if (p.widget != Image1)
            scale = std::max({scale, double(p.widget->sizeHint().width()) / p.rect.width(),
                              double(p.widget->sizeHint().height()) / std::max(p.rect.height(), 16)});
    for (const auto& p : places) {
        const QRect rect = Scaled(p.rect, scale);
        // The picture keeps its size.
        p.widget->setGeometry(p.widget == Image1 ? QRect(rect.topLeft(), p.rect.size()) : rect);
    }
    setFixedSize(Scaled(QRect(0, 0, 229, 138), scale).size());
}

void TForm2::Button1Click() { hide(); }

void TForm2::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
