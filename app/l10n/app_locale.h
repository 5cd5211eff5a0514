#pragma once

#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// The interface language. `current` is the stored choice (setting `app_locale`; none means
// "follow the system"), `effective` the language in force. Process-wide and used on the UI
// event loop; its signals come from `notifier()`.
class AppLocale : public QObject
{
    Q_OBJECT

public:
    // The object that announces changes; it lives for the process.
    static AppLocale *notifier();

    // The chosen locale (only its language is ever set), or none to follow the system.
    static std::optional<QLocale> current();
    // The chosen language code as stored, or the empty text when following the system.
    static QString currentCode();

    // Start-up: takes the stored `app_locale` value ("" when absent).
    static void init(const QString &storedCode);
    // Stores a new choice ("" for the system language) and switches to it at once.
    static void set(const QString &code);

    // The language code in force: one of the ten supported codes, English otherwise.
    static QString effective();
    // The TMDB language tag of `effective` ("de-DE", "pt-BR", "en-US", ...).
    static QString apiLang();
    static bool isTurkish();

    // The supported languages in the order the interface offers them.
    static QStringList supportedLanguages();

    // Wiring: where `set` writes `app_locale` (the settings box, without waiting).
    static void setSettingWriter(std::function<void(const QString &code)> write);
    // The operating system's locale; read from the system on first use unless given here.
    static void setSystemLocale(const QLocale &locale);

signals:
    void currentChanged();
    void effectiveChanged();

private:
    AppLocale() = default;
};
