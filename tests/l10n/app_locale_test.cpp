/*
 * Checks which language is in force for a given stored choice and system language: a stored code
 * wins, and without one the system language decides, with English for anything outside the ten.
 * AppLocale is reached through static calls and its state outlives a test, so the fixture resets
 * it before and after each one and records what would be written to the settings. A test sets the
 * system language, applies a choice through init or set where it needs one, then reads back the
 * code, the tag and the signal counts.
 */
#include "l10n/app_locale.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class AppLocaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda captures the fixture, so it must not outlive it; TearDown replaces it with
        // nullptr for that reason.
        AppLocale::setSettingWriter([this](const QString &code) { m_written.append(code); });
        AppLocale::setSystemLocale(QLocale(u"en_US"_s));
        AppLocale::init(QString());
    }
    void TearDown() override
    {
        AppLocale::setSettingWriter(nullptr);
        AppLocale::init(QString());
    }

    QStringList m_written;
};

} // namespace

TEST_F(AppLocaleTest, FollowsASupportedSystemLanguageElseEnglish)
{
    struct Case {
        QString system;
        QString effective;
        QString apiLang;
    };
    // Only the language part of the system locale decides: de_AT gives de with the tag de-DE, and
    // pt_PT gives pt-BR. Japanese, Dutch and C are outside the ten and end in English.
    const Case cases[] = {
        {u"ja_JP"_s, u"en"_s, u"en-US"_s}, {u"pt_PT"_s, u"pt"_s, u"pt-BR"_s}, {u"pt_BR"_s, u"pt"_s, u"pt-BR"_s},
        {u"tr_TR"_s, u"tr"_s, u"tr-TR"_s}, {u"de_AT"_s, u"de"_s, u"de-DE"_s}, {u"ar_EG"_s, u"ar"_s, u"ar-SA"_s},
        {u"es_MX"_s, u"es"_s, u"es-ES"_s}, {u"fr_CA"_s, u"fr"_s, u"fr-FR"_s}, {u"ru_RU"_s, u"ru"_s, u"ru-RU"_s},
        {u"it_CH"_s, u"it"_s, u"it-IT"_s}, {u"pl_PL"_s, u"pl"_s, u"pl-PL"_s}, {u"en_GB"_s, u"en"_s, u"en-US"_s},
        {u"nl_NL"_s, u"en"_s, u"en-US"_s}, {u"C"_s, u"en"_s, u"en-US"_s},
    };
    for (const Case &c : cases) {
        AppLocale::setSystemLocale(QLocale(c.system));
        EXPECT_FALSE(AppLocale::current().has_value());
        EXPECT_EQ(AppLocale::effective(), c.effective) << c.system.toStdString();
        EXPECT_EQ(AppLocale::apiLang(), c.apiLang) << c.system.toStdString();
        EXPECT_EQ(AppLocale::isTurkish(), c.effective == u"tr"_s) << c.system.toStdString();
    }
}

TEST_F(AppLocaleTest, InitTakesTheStoredChoice)
{
    AppLocale::setSystemLocale(QLocale(u"ja_JP"_s));
    AppLocale::init(u"de"_s);
    ASSERT_TRUE(AppLocale::current().has_value());
    EXPECT_EQ(AppLocale::current()->language(), QLocale::German);
    EXPECT_EQ(AppLocale::currentCode(), u"de"_s);
    EXPECT_EQ(AppLocale::effective(), u"de"_s);
    EXPECT_EQ(AppLocale::apiLang(), u"de-DE"_s);
    // init loads a code that is already stored, so it must not write it back.
    EXPECT_TRUE(m_written.isEmpty());

    AppLocale::init(QString());
    EXPECT_FALSE(AppLocale::current().has_value());
    EXPECT_EQ(AppLocale::effective(), u"en"_s);
}

TEST_F(AppLocaleTest, SetStoresTheChoiceAndSwitchesAtOnce)
{
    // Set before the spies exist, so the switch from English to Turkish is not counted below.
    AppLocale::setSystemLocale(QLocale(u"tr_TR"_s));
    QSignalSpy current(AppLocale::notifier(), &AppLocale::currentChanged);
    QSignalSpy effective(AppLocale::notifier(), &AppLocale::effectiveChanged);

    AppLocale::set(u"de"_s);
    EXPECT_EQ(m_written, QStringList{u"de"_s});
    EXPECT_EQ(AppLocale::effective(), u"de"_s);
    EXPECT_FALSE(AppLocale::isTurkish());
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(effective.count(), 1);

    // The system language no longer matters while a choice is stored.
    AppLocale::setSystemLocale(QLocale(u"fr_FR"_s));
    EXPECT_EQ(AppLocale::effective(), u"de"_s);

    AppLocale::set(QString());
    EXPECT_EQ(m_written, (QStringList{u"de"_s, QString()}));
    EXPECT_FALSE(AppLocale::current().has_value());
    EXPECT_EQ(AppLocale::effective(), u"fr"_s);
    // Clearing the choice also moved the effective language from de to fr, the second effective
    // change.
    EXPECT_EQ(current.count(), 2);

    // Choosing the language already in force stores it but changes nothing on screen.
    AppLocale::set(u"fr"_s);
    EXPECT_EQ(current.count(), 3);
    EXPECT_EQ(effective.count(), 2);
}

TEST_F(AppLocaleTest, StoredCodeOutsideTheTenFallsBackToEnglish)
{
    AppLocale::setSystemLocale(QLocale(u"tr_TR"_s));
    struct Case {
        QString stored;
    };
    // Another device may have synchronised any text into the setting.
    const Case cases[] = {{u"nl"_s}, {u"xx"_s}, {u"iw"_s}, {u"zh_CN"_s}, {u" "_s}};
    for (const Case &c : cases) {
        AppLocale::init(c.stored);
        // The unknown code is kept as it came, and only the effective language falls back. With a
        // Turkish system, getting English shows that the fallback skips the system language.
        EXPECT_EQ(AppLocale::currentCode(), c.stored);
        EXPECT_EQ(AppLocale::effective(), u"en"_s) << c.stored.toStdString();
        EXPECT_EQ(AppLocale::apiLang(), u"en-US"_s) << c.stored.toStdString();
    }
}

TEST_F(AppLocaleTest, OffersTheTenLanguagesInInterfaceOrder)
{
    EXPECT_EQ(AppLocale::supportedLanguages(),
              QStringList({u"tr"_s, u"en"_s, u"es"_s, u"ar"_s, u"de"_s, u"fr"_s, u"pt"_s, u"ru"_s, u"it"_s, u"pl"_s}));
}
