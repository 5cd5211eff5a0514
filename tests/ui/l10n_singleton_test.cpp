/*
 * Checks that translated texts reach QML bindings and change with the application language, and
 * that change signals fire only when the language really differs. The language is held behind
 * static AppLocale calls, so the fixture sets it up before each test and initialises it again
 * afterwards. The tests then switch it with `AppLocale::set` and read the results at once, without
 * turning the event loop.
 */
#include "ui/l10n_singleton.h"

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class L10nQml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocale::setSettingWriter(nullptr);
        // The system locale is pinned before `init`, so the starting language is Turkish whatever
        // machine runs the tests.
        AppLocale::setSystemLocale(QLocale(u"tr_TR"_s));
        AppLocale::init(QString());
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
    }
    void TearDown() override { AppLocale::init(QString()); }

    // The component is only needed to build the object, which lives on after it. On a QML error
    // the result is null and the error text is reported, so callers assert on it before use.
    std::unique_ptr<QObject> create(const QByteArray &qml)
    {
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(u"qrc:/l10n_test.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    QQmlEngine m_engine;
};

} // namespace

TEST_F(L10nQml, BindingsFollowTheLanguage)
{
    // The last text takes the count first and the season second, but Turkish prints the season
    // first ("3. sezonun 12 bölümü") and English the count, so a mix-up of arguments would show.
    const auto item = create(R"(
        import QtQml
        import Tivalo
        QtObject {
            property string plain: L10n.tr.cancel2
            property string message: L10n.tr.episodesCount(3)
            property string ordered: L10n.tr.allEpisodesOfSeasonWillBe(12, 3)
            property string language: L10n.languageCode
        }
    )");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->property("plain").toString(), u"Vazgeç"_s);
    EXPECT_EQ(item->property("message").toString(), u"3 bölüm"_s);
    EXPECT_TRUE(item->property("ordered").toString().startsWith(u"3. sezonun 12 bölümü"_s));
    EXPECT_EQ(item->property("language").toString(), u"tr"_s);

    AppLocale::set(u"en"_s);
    EXPECT_EQ(item->property("plain").toString(), u"Cancel"_s);
    EXPECT_EQ(item->property("message").toString(), u"3 episodes"_s);
    EXPECT_TRUE(item->property("ordered").toString().startsWith(u"All 12 episodes of season 3"_s));
    EXPECT_EQ(item->property("language").toString(), u"en"_s);

    // German is compared with the C++ lookup instead of a literal: both routes must give the same
    // text.
    AppLocale::set(u"de"_s);
    EXPECT_EQ(item->property("plain").toString(), l10n().cancel2());
    EXPECT_EQ(item->property("language").toString(), u"de"_s);
}

TEST_F(L10nQml, AnnouncesOnlyRealChanges)
{
    L10nSingleton singleton;
    QSignalSpy changed(&singleton, &L10nSingleton::languageChanged);
    QSignalSpy stringsChanged(singleton.strings(), &LocalizedStrings::languageChanged);
    AppLocale::set(u"tr"_s); // the system language was Turkish already
    EXPECT_EQ(changed.count(), 0);
    AppLocale::set(u"fr"_s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stringsChanged.count(), 1);
    EXPECT_EQ(singleton.strings()->epg(), u"EPG"_s);
    EXPECT_EQ(singleton.strings()->hoursAgo(5), l10n().hoursAgo(5));
}
