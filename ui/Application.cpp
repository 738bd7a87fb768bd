/*
 * Shows exceptions that escape event handlers in an error box so the event loop goes on, and
 * redisplays plain widget tool tips as wrapped rich text through an application-wide event filter.
 */
#include "Application.h"

#include <stdexcept>

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "Artwork.h"

namespace {

// A tool tip as rich text is word-wrapped by the toolkit; a plain one is drawn as one line.
class TToolTipWrap : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || Qt::mightBeRichText(tip))
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // Escaping keeps characters such as < literal, since the added paragraph makes Qt parse
        // the tip as markup.
        QToolTip::showText(help->globalPos(), QStringLiteral("<p>") + tip.toHtmlEscaped() + QStringLiteral("</p>"),
                           widget, {}, widget->toolTipDuration());
        // Consumes the event; otherwise the widget would go on to show its own unwrapped tip.
        return true;
    }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(ProgramIcon());
    WrapToolTips(*this);
}

// The application owns the filter as its parent.
void WrapToolTips(QApplication& application) { application.installEventFilter(new TToolTipWrap(&application)); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

// Call only while an exception is being handled: the bare throw rethrows it to find its type, and
// with none active ends in std::terminate.
void ShowCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QCoreApplication::translate("TApplication", "Unknown error"));
    }
}
