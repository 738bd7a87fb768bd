/*
 * Decides which icon, size and owner a box gets, then hands its text to an installed handler or
 * runs it as a modal dialog. ShowMessageBox and ShowErrorBox ask for the handler first and reach
 * ExecBox only without one; a direct call of ExecBox bypasses the handler. ExecBox builds the
 * dialog on its stack, fits it to text and title, centres it over the window found by BoxOwner and
 * blocks until it is answered. The handler is a single static object shared by all callers.
 */
#include "MessageBoxes.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "DesignScale.h"

namespace {

// Built on first use, so it exists however early a caller asks for it. It starts empty, which
// means real boxes, and is returned by reference so that SetBoxHandler can assign to it.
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
            // The window is also the context object: if it is destroyed before the queued call
            // runs, the call is dropped and the captured pointer is not used.
            QMetaObject::invokeMethod(
                window,
                [window] {
                    window->raise();
                    window->activateWindow();
                },
                Qt::QueuedConnection);
        }
        // The event is only watched; returning true would keep the window from handling its own
        // show.
        return false;
    }
};

// The available area leaves out panels and task bars; 640 pixels serve when there is no screen.
int HalfScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() / 2 : 640;
}

QStyle::StandardPixmap StandardIcon(TBoxIcon icon) {
    switch (icon) {
    case TBoxIcon::Information: return QStyle::SP_MessageBoxInformation;
    case TBoxIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case TBoxIcon::Critical: return QStyle::SP_MessageBoxCritical;
    case TBoxIcon::Question: return QStyle::SP_MessageBoxQuestion;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when an icon is added without a case.
    return QStyle::SP_MessageBoxInformation;
}

// Information and Warning share one object name, so the name alone does not tell them apart.
const char* BoxName(TBoxIcon icon) {
    switch (icon) {
    case TBoxIcon::Critical: return "ErrorBox";
    case TBoxIcon::Question: return "QuestionBox";
    default: return "MessageBox";
    }
}

}  // namespace

bool ExecBox(TBoxIcon icon, const QString& text, const QString& details, QWidget* owner) {
    // From here on owner is a shown window or null; the details toggle below centres over the same
    // one.
    owner = BoxOwner(owner);
    QDialog box(owner);
    box.setObjectName(QLatin1String(BoxName(icon)));
    box.setWindowTitle(QApplication::applicationName());
    // setWindowFlags replaces the whole set, so it has to come before KeepAboveAll, whose
    // stay-on-top flag it would otherwise drop.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);
    box.setModal(true);
    KeepAboveAll(box);

    // The text first: it is the box's first label.
    auto* label = new QLabel(text, &box);
    label->setObjectName(QStringLiteral("MessageBoxText"));
    label->setWordWrap(true);
    // A file name or message containing "<" is shown literally instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* iconLabel = new QLabel(&box);
    iconLabel->setObjectName(QStringLiteral("MessageBoxIcon"));
    // As large as the style draws a message box's icon.
    const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    iconLabel->setPixmap(box.style()->standardIcon(StandardIcon(icon), nullptr, &box).pixmap(iconSize));
    iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // A question: No is the default and the answer to Esc. Otherwise a single OK that is both
    // default and cancel button: Enter and Esc close the box.
    const bool question = icon == TBoxIcon::Question;
    auto* buttons = new QDialogButtonBox(
        question ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok),
        &box);
    buttons->setCenterButtons(true);
    QPushButton* first = buttons->button(question ? QDialogButtonBox::No : QDialogButtonBox::Ok);
    first->setDefault(true);
    for (auto* button : buttons->buttons())
        button->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);

    auto* layout = new QGridLayout(&box);
    layout->addWidget(iconLabel, 0, 0);
    layout->addWidget(label, 0, 1);
    // Some styles give no single spacing and the layout reports a negative value; then the style's
    // metric is asked directly.
    const int spacing = layout->horizontalSpacing() > 0 ? layout->horizontalSpacing()
                                                        : box.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    layout->setColumnMinimumWidth(0, iconLabel->sizeHint().width());
    if (!details.isEmpty()) {
        // Trimmed, so that blank lines at either end do not count towards the height.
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
        // Room for a vertical scroll bar is included, so the bar does not cover the longest line.
        // With a line of 300, a frame of 10 and a bar of 16 the width is 330, unless half the
        // screen is less.
        list->setFixedWidth(std::min(longest + frame + scrollBar + 4, HalfScreenWidth()));
        // Two lines still get the height of 4; thirty get 12 and the rest is scrolled to.
        const auto shownLines = static_cast<int>(std::clamp<qsizetype>(lines.size(), 4, 12));
        list->setFixedHeight(shownLines * list->fontMetrics().lineSpacing() + frame + scrollBar);
        // A hidden widget takes no room in the layout, so the box opens at the size of its text.
        list->hide();
        layout->addWidget(list, 1, 0, 1, 2);
        // The action role triggers neither accepted nor rejected, so pressing the button leaves
        // the box open.
        auto* toggle = buttons->addButton(QCoreApplication::translate("MessageBoxes", "Show Details..."),
                                          QDialogButtonBox::ActionRole);
        toggle->setObjectName(QStringLiteral("MessageBoxShowDetails"));
        // An auto-default button becomes the default while it has the focus, and Enter would then
        // toggle the details instead of answering the box.
        toggle->setAutoDefault(false);
        toggle->setCheckable(true);
        // box may be captured by reference although it lives on this stack: it is also the
        // connection's context, so the connection ends with it.
        QObject::connect(toggle, &QPushButton::toggled, &box, [&box, list, toggle, owner](bool shown) {
            list->setVisible(shown);
            toggle->setText(shown ? QCoreApplication::translate("MessageBoxes", "Hide Details...")
                                  : QCoreApplication::translate("MessageBoxes", "Show Details..."));
            // The new size has to be in place before centring, which would otherwise work with the
            // old one.
            box.adjustSize();
            CentreOver(box, owner);
        });
    }
    layout->addWidget(buttons, 2, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // One line as long as it fits in half the screen's width; wrapped beyond that; never so
    // narrow that the title bar cuts the title.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    const QMargins margins = layout->contentsMargins();
    const int forTitle =
        TitleFitWidth(box) - margins.left() - margins.right() - iconLabel->sizeHint().width() - spacing;
    // If the title needs 400 and margins, icon and spacing take 76, forTitle is 324: a text 120
    // wide then gets 324, not 121. A text 2000 wide on a 1920 screen is cut to 960 and wraps.
    label->setFixedWidth(std::max(std::min(widest + 1, HalfScreenWidth()), forTitle));

    box.adjustSize();
    CentreOver(box, owner);
    // On a question this is No, so Enter or Space pressed without looking does not confirm it.
    first->setFocus();
    // Esc gives false even for a box with a single OK; the two Show functions ignore the result.
    return box.exec() == QDialog::Accepted;
}

QWidget* BoxOwner(QWidget* preferred) {
    if (preferred != nullptr && preferred->window()->isVisible())
        return preferred->window();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Dialogs, tool windows and popups have other window types and are passed over. With no main
    // window shown the result is null, and the box opens without a parent.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window && window->parentWidget() == nullptr)
            return window;
    return nullptr;
}

// The kind decides first, then the beginning of the text, then phrases anywhere in it; the first
// match wins. The comparison is case-sensitive and against the English wording, so rewording a
// message listed here changes its icon. A text starting with "Some problems" gives Warning, as
// does one that merely contains "not restored"; a text matching nothing gives Information.
TBoxIcon BoxIcon(TBoxKind kind, const QString& text) {
    if (kind == TBoxKind::Error)
        return TBoxIcon::Critical;
    // The run's and the undo's messages, by how they begin.
    const struct {
        const char* start;
        TBoxIcon icon;
    } known[] = {
        {"Selected directory is Wrong!", TBoxIcon::Critical},
        {"The folder's history cannot be trusted", TBoxIcon::Critical},
        {"Some problems", TBoxIcon::Warning},
        {"Directory converted with errors", TBoxIcon::Warning},
        {"Directory is busy", TBoxIcon::Warning},
        {"Nothing can be converted", TBoxIcon::Warning},
        {"Run not fully undone", TBoxIcon::Warning},
    };
    for (const auto& message : known)
        if (text.startsWith(QLatin1String(message.start)))
            return message.icon;
    // A folder not saved to disk, or files an undo left as they are, taint any outcome.
    for (const char* trouble : {"could not be saved to disk", "kept as it is", "not restored"})
        if (text.contains(QLatin1String(trouble)))
            return TBoxIcon::Warning;
    return TBoxIcon::Information;
}

void SetBoxHandler(TBoxHandler handler) { Handler() = std::move(handler); }

void KeepAboveAll(QDialog& dialog) {
    // Changing a window flag hides a window that is already shown, so this belongs before the
    // first show.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The dialog owns the filter, which therefore lives exactly as long as it is needed.
    dialog.installEventFilter(new TRaiseOnShow(&dialog));
}

void ShowMessageBox(const QString& text, const QString& details, QWidget* owner) {
    ShowMessageBox(text, details, owner, BoxIcon(TBoxKind::Message, text));
}

void ShowMessageBox(const QString& text, const QString& details, QWidget* owner, TBoxIcon icon) {
    // A handler is told neither the icon nor the owner.
    if (Handler())
        Handler()(TBoxKind::Message, text, details);
    else
        ExecBox(icon, text, details, owner);
}

QString ErrorBoxText(const QString& message) {
    // The empty test guards back(), which needs at least one character. "Cannot open" gets a full
    // stop and so does a text ending in a digit; "Failed." and "Failed!" stay, since "!" sorts
    // before ".".
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message) {
    const QString text = ErrorBoxText(message);
    // The handler receives the text with the full stop already added, just as the real box would
    // show it.
    if (Handler())
        Handler()(TBoxKind::Error, text, {});
    else
        ExecBox(TBoxIcon::Critical, text, {}, nullptr);
}
