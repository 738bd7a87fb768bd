#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Installed only when found: an empty translator would still be asked for every text.
std::unique_ptr<QTranslator> Load(const QLocale& locale, const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, name, QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

}  // namespace

TTranslations::TTranslations(const QLocale& locale) {
    // The texts are written in English: an English locale takes them as they are, whatever
    // translations a further language of the user's list would find.
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return;
    own_ = Load(locale, QStringLiteral("glyphmill"), QStringLiteral(":/translations"));
    // Qt's own words next to the program's (Yes, No, Cancel, a text field's menu); not without
    // them, lest a window mix a third language into the program's English.
    if (own_)
        qt_ = Load(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

TTranslations::~TTranslations() {
    if (qt_)
        QCoreApplication::removeTranslator(qt_.get());
    if (own_)
        QCoreApplication::removeTranslator(own_.get());
}
