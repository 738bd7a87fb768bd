#include "MessageBoxes.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "DesignScale.h"

namespace {

TBoxHandler& Handler() {
    static TBoxHandler handler;
    return handler;
}

// Raises and activates a window each time it is shown: a modal box hidden under the About
// window would leave the program looking hung, with every window but the box disabled.
class TRaiseOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // Once the window is on the screen: asked before, a request may go unheard.
            auto* window = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                window,
                [window] {
                    window->raise();
                    window->activateWindow();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

int HalfScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() / 2 : 640;
}

void ShowModalMessage(const QString& text, const QString& details) {
    QDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(QApplication::applicationName());
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);
    box.setModal(true);
    KeepAboveAll(box);

    auto* label = new QLabel(text, &box);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // A single OK that is both default and cancel button: Enter and Esc close the box.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->setCenterButtons(true);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);

    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    if (!details.isEmpty()) {
        const QStringList lines = details.trimmed().split(QLatin1Char('\n'));
        auto* list = new QPlainTextEdit(lines.join(QLatin1Char('\n')), &box);
        list->setObjectName(QStringLiteral("MessageBoxDetails"));
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Every line whole where half the screen allows; from 4 to 12 lines high.
        int longest = 0;
        for (const QString& line : lines)
            longest = std::max(longest, list->fontMetrics().horizontalAdvance(line));
        const int frame = 2 * (list->frameWidth() + static_cast<int>(list->document()->documentMargin()));
        const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        list->setFixedWidth(std::min(longest + frame + scrollBar + 4, HalfScreenWidth()));
        const auto shownLines = static_cast<int>(std::clamp<qsizetype>(lines.size(), 4, 12));
        list->setFixedHeight(shownLines * list->fontMetrics().lineSpacing() + frame + scrollBar);
        list->hide();
        layout->addWidget(list);
        auto* toggle = buttons->addButton(QObject::tr("Show Details..."), QDialogButtonBox::ActionRole);
        toggle->setObjectName(QStringLiteral("MessageBoxShowDetails"));
        toggle->setAutoDefault(false);
        toggle->setCheckable(true);
        QObject::connect(toggle, &QPushButton::toggled, &box, [&box, list, toggle](bool shown) {
            list->setVisible(shown);
            toggle->setText(shown ? QObject::tr("Hide Details...") : QObject::tr("Show Details..."));
            box.adjustSize();
            CentreOnScreen(box);
        });
    }
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // One line as long as it fits in half the screen's width; wrapped beyond that; never so
    // narrow that the title bar cuts the title.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    const QMargins margins = layout->contentsMargins();
    const int forTitle = TitleFitWidth(box) - margins.left() - margins.right();
    label->setFixedWidth(std::max(std::min(widest + 1, HalfScreenWidth()), forTitle));

    box.adjustSize();
    CentreOnScreen(box);
    ok->setFocus();
    box.exec();
}

void ShowModalError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    KeepAboveAll(box);
    // The box sizes itself to its layout: a spacer as wide as the title keeps the title whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        grid->addItem(new QSpacerItem(TitleFitWidth(box) - margins.left() - margins.right(), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

}  // namespace

void SetBoxHandler(TBoxHandler handler) { Handler() = std::move(handler); }

void KeepAboveAll(QDialog& dialog) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.installEventFilter(new TRaiseOnShow(&dialog));
}

void ShowMessageBox(const QString& text, const QString& details) {
    if (Handler())
        Handler()(TBoxKind::Message, text, details);
    else
        ShowModalMessage(text, details);
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message) {
    const QString text = ErrorBoxText(message);
    if (Handler())
        Handler()(TBoxKind::Error, text, {});
    else
        ShowModalError(text);
}
