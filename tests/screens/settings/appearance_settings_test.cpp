/*
 * Exercises the appearance model against a settings box and a metadata box, checking what a
 * language or sort choice stores, shows and announces. SetUp seeds both boxes, builds the model
 * and records its toasts. Each language case then calls start() to fix the system language and the
 * chosen code before it acts on the model. A language choice counts as effective when the resolved
 * language changes, not merely the code, and an effective one resets the metadata. The locale is
 * shared by the whole process, so TearDown has to restore it.
 */
#include "screens/settings/appearance_settings_model.h"

#include "app_context.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "widgets/choice_list_model.h"

#include <QCborValue>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

struct LanguageToast {
    QString title;
    QString message;
};

// The appearance pane over a real settings box and an open metadata cache, with the system
// language given per case; the language in force is put back afterwards.
class AppearancePane : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedCode = AppLocale::currentCode();
        cache = syncWait(app.context().core().boxStore().openBox(Storage::Boxes::tmdbCache.name));
        ASSERT_TRUE(cache);
        // The cached film and the non-zero timestamp make a reset visible: with an empty box and
        // no timestamp, metadataReset() would be true before anything happened.
        syncWait(cache->put(u"movie_42"_s, QCborValue(u"Ein Film"_s)));
        syncWait(app.settings()->put(S::lastTrendingUpdate.name, QCborValue(qint64(1'700'000'000'000))));
        model = std::make_unique<AppearanceSettingsModel>(AppearanceSettingsModel::servicesFor(app.context()));
        QObject::connect(model.get(), &AppearanceSettingsModel::toastRequested, model.get(),
                         [this](const QString &, const QString &title, const QString &message) {
                             toasts.append({title, message});
                         });
    }
    void TearDown() override
    {
        // The model goes first, so restoring the locale cannot reach it. The system locale is set
        // before init(), because an empty saved code resolves against it.
        model.reset();
        AppLocale::setSystemLocale(QLocale::system());
        AppLocale::init(m_savedCode);
    }
    // An empty code resolves to systemLocale: with "de_DE", choosing the system entry leaves "de"
    // in force. The stored code goes to AppLocale only, not into the settings box.
    void start(const QString &systemLocale, const QString &stored)
    {
        AppLocale::setSystemLocale(QLocale(systemLocale));
        AppLocale::init(stored);
    }
    // toInteger() gives 0 for a value that is no number, so a removed timestamp counts as reset,
    // like one set to zero.
    bool metadataReset() { return cache->isEmpty() && app.settings()->get(S::lastTrendingUpdate.name).toInteger() == 0; }

    // Members are destroyed in reverse order, so the context outlives the box and the model that
    // use it.
    TestAppContext app;
    std::shared_ptr<Box> cache;
    std::unique_ptr<AppearanceSettingsModel> model;
    QList<LanguageToast> toasts;

private:
    QString m_savedCode;
};
} // namespace

TEST_F(AppearancePane, AnEffectiveChangeResetsTheMetadataAndSaysSoInTheNewLanguage)
{
    start(u"de_DE"_s, u"en"_s);
    model->chooseLanguage(u"tr"_s);
    EXPECT_EQ(AppLocale::currentCode(), u"tr"_s);
    EXPECT_EQ(AppLocale::effective(), u"tr"_s);
    syncWait(cache->flush());
    EXPECT_TRUE(metadataReset());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().title, l10n().languageChanged_());
    EXPECT_NE(toasts.first().title, u"Language Changed"_s); // already in Turkish
    EXPECT_EQ(toasts.first().message, l10n().contentDescriptionsWillReloadInThe());
    EXPECT_EQ(model->languageLabel(), u"Türkçe"_s);
    EXPECT_EQ(model->languageChoices()->currentLabel(), u"Türkçe"_s);
}

TEST_F(AppearancePane, SystemEqualToThePreviousChoiceOnlyStoresTheCode)
{
    // Going from "de" to the empty code changes the setting, but both resolve to German, so the
    // cached entry and the timestamp must survive.
    start(u"de_DE"_s, u"de"_s);
    model->chooseLanguage(QString());
    EXPECT_EQ(AppLocale::currentCode(), QString());
    EXPECT_EQ(AppLocale::effective(), u"de"_s);
    EXPECT_FALSE(cache->isEmpty());
    EXPECT_NE(app.settings()->get(S::lastTrendingUpdate.name).toInteger(), 0);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(model->languageLabel(), u"Sistem / System"_s);

    // The same language chosen explicitly again changes nothing in force either.
    model->chooseLanguage(u"de"_s);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(cache->isEmpty());
}

TEST_F(AppearancePane, ACodeOutsideTheListShowsTheSystemEntry)
{
    start(u"en_GB"_s, u"xx"_s);
    EXPECT_EQ(model->languageLabel(), u"Sistem / System"_s);
    EXPECT_EQ(model->languageChoices()->currentIndex(), 0);
    model->chooseLanguage(u"zz"_s); // not offered: ignored
    EXPECT_EQ(AppLocale::currentCode(), u"xx"_s);
    EXPECT_TRUE(toasts.isEmpty());
    // The names stay the same in every interface language.
    EXPECT_EQ(model->languageChoices()->labelAt(4), u"العربية"_s);
    EXPECT_EQ(AppearanceSettingsModel::languageTitle(), u"Uygulama Dili / App Language"_s);
}

TEST_F(AppearancePane, SortPickersMarkAndSaveTheMode)
{
    start(u"en_US"_s, u"en"_s);
    SettingsNotifier &settings = app.context().settings();
    EXPECT_EQ(model->movieSortChoices()->currentIndex(), 0);
    model->movieSortChoices()->choose(3);
    EXPECT_EQ(settings.state().defaultMovieSort, SortMode::ratingDesc);
    EXPECT_EQ(model->movieSortChoices()->currentIndex(), 3);
    EXPECT_EQ(model->movieSortLabel(), model->movieSortChoices()->labelAt(3));
    EXPECT_EQ(settings.state().defaultSeriesSort, SortMode::defaultOrder);
    model->seriesSortChoices()->choose(5);
    // The stored number equals the picked row here: row 5 is saved as 5.
    EXPECT_EQ(app.settings()->get(S::defaultSeriesSort.name).toInteger(), 5);
    model->seriesSortChoices()->choose(5); // the current one again: saved again, still marked
    EXPECT_EQ(model->seriesSortChoices()->currentIndex(), 5);
}
