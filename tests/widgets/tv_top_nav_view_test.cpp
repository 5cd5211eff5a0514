// The TV navigation bar keeps its pills between the profile button and the search button
// in every language, also where the labels are long and the profile has a long name.
#include "l10n/app_locale.h"
#include "support/qml_scene.h"
#include "support/test_app_context.h"

#include <QQuickItem>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QRectF drawnRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}
} // namespace

TEST(TvTopNavView, PillsStayBetweenTheProfileAndTheSearchButton)
{
    for (const QString &language : {u"en"_s, u"de"_s, u"ar"_s}) {
        AppLocale::init(language);
        for (const char *profile : {"Ada", "Hüseyin Alexander Papadopoulos"}) {
            SCOPED_TRACE(language.toStdString() + ", " + profile);
            TestAppContext app;
            QmlScene scene;
            app.attachTo(*scene.engine());
            const QByteArray qml = "import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\n"
                                   "TvTopNav { anchors.left: parent.left; anchors.right: parent.right; currentTab: \"Filmler\"; "
                                   "profileName: \"" + QByteArray(profile) + "\" } }";
            ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            const QRectF pills = drawnRect(scene.item(u"navPills"_s));
            const QRectF profileButton = drawnRect(scene.item(u"navProfile"_s));
            const QRectF search = drawnRect(scene.item(u"navSearch"_s));
            EXPECT_GE(pills.left(), profileButton.right());
            EXPECT_LE(pills.right(), search.left());
            // Drawn smaller only as far as needed: with a short name the labels keep nearly
            // their size in every language.
            const double drawnScale = pills.width() / scene.item(u"navPills"_s)->width();
            EXPECT_GE(drawnScale, std::strlen(profile) < 10 ? 0.9 : 0.75);
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        }
    }
    AppLocale::init(u"en"_s);
}
