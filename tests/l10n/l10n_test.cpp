/*
 * Checks how a locale or a stored language choice turns into a set of translated strings. The
 * Lookup and Delegate tests pass a QLocale straight in and need no prior state. The L10nAccessor
 * tests go through l10n(), whose answer depends on the language held in AppLocale's static state,
 * so their fixture resets that state before and after each test.
 */
#include "l10n/l10n.h"

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

class L10nAccessor : public ::testing::Test
{
protected:
    // Gives each test the same start: no setting writer, a Turkish system locale and no stored
    // language. FollowsTheEffectiveLanguage depends on it, as it expects Turkish before any call
    // to set().
    void SetUp() override
    {
        AppLocale::setSettingWriter(nullptr);
        AppLocale::setSystemLocale(QLocale(u"tr_TR"_s));
        AppLocale::init(QString());
    }
    void TearDown() override { AppLocale::init(QString()); }
};

} // namespace

TEST(Lookup, PicksTheImplementationByLanguageOnly)
{
    struct Case {
        QLocale locale;
        QString language;
    };
    const Case cases[] = {
        {QLocale(u"en_US"_s), u"en"_s},       {QLocale(QLocale::English), u"en"_s},
        {QLocale(u"en_GB"_s), u"en"_s},       {QLocale(u"pt_BR"_s), u"pt"_s},
        {QLocale(u"pt_PT"_s), u"pt"_s},       {QLocale(u"ar_SA"_s), u"ar"_s},
        {QLocale(u"ar_EG"_s), u"ar"_s},       {QLocale(u"de"_s), u"de"_s},
        {QLocale(u"es_MX"_s), u"es"_s},       {QLocale(u"fr_CA"_s), u"fr"_s},
        {QLocale(u"it"_s), u"it"_s},          {QLocale(u"pl_PL"_s), u"pl"_s},
        {QLocale(u"ru"_s), u"ru"_s},          {QLocale(u"tr_TR"_s), u"tr"_s},
        {QLocale(u"sr_Latn_RS"_s), QString()}, {QLocale(u"nl"_s), QString()},
    };
    for (const Case &c : cases) {
        // An empty language marks a locale without a catalogue, here sr_Latn_RS and nl. The lookup
        // must throw for these and not fall back to another language.
        if (c.language.isEmpty()) {
            EXPECT_THROW(lookupAppLocalizations(c.locale), std::invalid_argument) << c.locale.name().toStdString();
            continue;
        }
        const auto strings = lookupAppLocalizations(c.locale);
        // Stops the test on a null result, because the next line dereferences it.
        ASSERT_TRUE(strings) << c.locale.name().toStdString();
        EXPECT_EQ(strings->languageCode(), c.language) << c.locale.name().toStdString();
    }
    EXPECT_NE(dynamic_cast<AppLocalizationsPt *>(lookupAppLocalizations(QLocale(u"pt_BR"_s)).get()), nullptr);
    EXPECT_NE(dynamic_cast<AppLocalizationsEn *>(lookupAppLocalizations(QLocale(u"en_US"_s)).get()), nullptr);
}

TEST(Lookup, MakesANewInstanceEachTime)
{
    const auto first = lookupAppLocalizations(QLocale(u"de"_s));
    const auto second = lookupAppLocalizations(QLocale(u"de"_s));
    // Both objects are still alive here, so different addresses prove two instances. Had the first
    // been freed already, its address could have been reused.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->cancel(), second->cancel());
}

TEST(Lookup, RejectsAnUnsupportedLocaleNamingIt)
{
    // "iw" is the deprecated code of Hebrew: the locale type reports it as "he".
    try {
        lookupAppLocalizations(QLocale(u"iw"_s));
        // Reached only if the lookup returns normally, so a missing exception fails the test too.
        FAIL() << "Hebrew is not a catalogue language";
    } catch (const std::invalid_argument &error) {
        const QString message = QString::fromUtf8(error.what());
        EXPECT_TRUE(message.contains(u"unsupported locale"_s)) << error.what();
        EXPECT_TRUE(message.contains(u"\"he\""_s)) << error.what();
    }
}

TEST(Delegate, SupportsTheTenLanguages)
{
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale(u"pl_PL"_s)));
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale(u"ar_EG"_s)));
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale(u"nl_NL"_s)));
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale(u"zh_CN"_s)));
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale::c()));
    EXPECT_EQ(AppLocalizationsDelegate::load(QLocale(u"pt_BR"_s))->languageCode(), u"pt"_s);
    EXPECT_FALSE(AppLocalizationsDelegate::shouldReload());
}

TEST_F(L10nAccessor, FollowsTheEffectiveLanguage)
{
    EXPECT_EQ(l10n().languageCode(), u"tr"_s);
    EXPECT_EQ(l10n().cancel2(), u"Vazgeç"_s);
    AppLocale::set(u"de"_s);
    // Kept across the switch to English below, so the German object must stay alive after it stops
    // being the current one.
    const AppLocalizations &german = l10n();
    EXPECT_EQ(german.languageCode(), u"de"_s);
    EXPECT_NE(dynamic_cast<const AppLocalizationsDe *>(&german), nullptr);
    AppLocale::set(u"en"_s);
    EXPECT_EQ(l10n().cancel2(), u"Cancel"_s);
    // A reference taken earlier still answers in its own language.
    EXPECT_EQ(german.languageCode(), u"de"_s);
}

TEST_F(L10nAccessor, RepeatedAccessReturnsTheSameInstance)
{
    AppLocale::set(u"de"_s);
    const AppLocalizations *first = &l10n();
    const AppLocalizations *second = &l10n();
    EXPECT_EQ(first, second);
    AppLocale::set(u"tr"_s);
    EXPECT_NE(&l10n(), first);
    AppLocale::set(u"de"_s);
    // Only the language is checked after switching back, so the test leaves open whether the
    // earlier German instance is used again.
    EXPECT_EQ(l10n().languageCode(), u"de"_s);
}

TEST_F(L10nAccessor, StoredLanguageOutsideTheTenSpeaksEnglish)
{
    // The fixture's system locale is still Turkish, so English here also shows that an unsupported
    // stored language does not fall back to the system language.
    AppLocale::init(u"nl"_s);
    EXPECT_EQ(l10n().languageCode(), u"en"_s);
    AppLocale::init(u"xx"_s);
    EXPECT_EQ(l10n().cancel(), u"Cancel"_s);
}

TEST_F(L10nAccessor, PlainTextsAreHandedOutWithoutCopies)
{
    AppLocale::set(u"en"_s);
    // Both strings live until their pointers are compared, and constData() does not detach, so
    // equal pointers mean shared text.
    const QString a = l10n().settings();
    const QString b = l10n().settings();
    EXPECT_EQ(a, u"Settings"_s);
    // Both point at the same static text rather than at two allocated copies.
    EXPECT_EQ(a.constData(), b.constData());
}
