#pragma once

#include "widgets/choice_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <functional>
#include <memory>
#include <QtQml/qqmlregistration.h>

class AppContext;
class Box;
class SettingsNotifier;

// The appearance entries of both settings screens: the interface language and the default
// sort orders of the movie and series lists. A language choice that changes the language in
// force also drops the cached metadata (its texts are in the old language), zeroes the
// trending rows' stamp so they are built again, and says so in a toast; a choice that keeps
// the language in force ("System" while the system speaks the chosen language) only stores
// the new code.
class AppearanceSettingsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "Uygulama Dili / App Language", the same in every interface language.
    Q_PROPERTY(QString languageTitle READ languageTitle CONSTANT)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY languageChanged)
    Q_PROPERTY(QString movieSortLabel READ movieSortLabel NOTIFY sortChanged)
    Q_PROPERTY(QString seriesSortLabel READ seriesSortLabel NOTIFY sortChanged)
    Q_PROPERTY(ChoiceListModel *languageChoices READ languageChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *movieSortChoices READ movieSortChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *seriesSortChoices READ seriesSortChoices CONSTANT)

public:
    struct Services {
        SettingsNotifier *settings = nullptr;
        std::shared_ptr<Box> settingsBox;
        // The metadata cache when it is open (none before the first frame opened it).
        std::function<std::shared_ptr<Box>()> metadataCache;
    };
    static Services servicesFor(AppContext &context);

    // The language codes offered, "" (the system's) first, and their shown names.
    static const QStringList &languageCodes();
    static QString languageName(const QString &code);

    explicit AppearanceSettingsModel(QObject *parent = nullptr);
    explicit AppearanceSettingsModel(Services services, QObject *parent = nullptr);
    ~AppearanceSettingsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    static QString languageTitle();
    QString languageLabel() const;
    QString movieSortLabel() const;
    QString seriesSortLabel() const;
    ChoiceListModel *languageChoices() const { return m_languages; }
    ChoiceListModel *movieSortChoices() const { return m_movieSort; }
    ChoiceListModel *seriesSortChoices() const { return m_seriesSort; }

    // Stores the language choice and, when the language in force changed, resets the
    // metadata in the old language.
    Q_INVOKABLE void chooseLanguage(const QString &code);

signals:
    void languageChanged();
    void sortChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void adoptServices();
    void followState();
    void resetContentLanguage();

    Services m_services;
    bool m_fromContext = false;
    ChoiceListModel *m_languages;
    ChoiceListModel *m_movieSort;
    ChoiceListModel *m_seriesSort;
};
