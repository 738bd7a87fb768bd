// The window's texts in the user's language: the program's own translation, built in, and Qt's for
// its standard buttons and menus where installed, both in effect for as long as the object lives.
#pragma once

#include <memory>

#include <QLocale>

class QTranslator;

class TTranslations {
public:
    explicit TTranslations(const QLocale& locale = QLocale::system());
    ~TTranslations();
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    // Whether the program's own texts are translated for the locale (English ones never are).
    bool Translated() const { return own_ != nullptr; }

private:
    std::unique_ptr<QTranslator> own_;
    std::unique_ptr<QTranslator> qt_;
};
