// The artwork views as QML draws them: the attribution dialog by keyboard and remote, and
// outside texts (TMDB titles, playlist names) shown as plain text that fetches nothing.
#include "l10n/app_locale.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TmdbAttributionDialogView, CloseHasFocusAndSelectOrBackCloseIt)
{
    // Select and Return act on the focused button, while Escape and Back leave the dialog from the
    // keyboard or the remote. The first key already closes it, so each key gets a fresh scene.
    const int keys[] = {Qt::Key_Select, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Back};
    for (const int key : keys) {
        QmlScene scene;
        QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nItem {\n"
                                      "  TmdbAttributionDialog { objectName: \"dialog\"; anchors.fill: parent }\n}\n");
        ASSERT_TRUE(root) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *dialog = scene.item(u"dialog"_s);
        // The dialog is defined in QML and has no C++ class to take a signal pointer from, so the
        // spy looks up closed() by its name at run time.
        QSignalSpy closed(dialog, SIGNAL(closed()));
        ASSERT_TRUE(scene.focusItem());
        EXPECT_EQ(scene.focusItem()->objectName(), u"tmdbAttributionClose"_s);
        scene.tap(key);
        scene.settle();
        // Exactly one signal: a key handled by both the button and the dialog around it would
        // count twice.
        EXPECT_EQ(closed.count(), 1) << key;
        EXPECT_FALSE(dialog->isVisible()) << key;
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

TEST(TmdbAttributionDialogView, TheNoticeFollowsTheLanguageAndTheNamesDoNot)
{
    // Walks the item tree level by level with a work list and collects the visible texts.
    // inherits() compares the class name, which avoids Qt's private header for QQuickText. Items
    // under a hidden parent also report themselves as not visible, so hidden branches add nothing.
    const auto texts = [](QQuickItem *item) {
        QStringList out;
        QList<QQuickItem *> todo{item};
        while (!todo.isEmpty()) {
            QQuickItem *next = todo.takeFirst();
            if (next->inherits("QQuickText") && next->isVisible())
                out << next->property("text").toString();
            todo += next->childItems();
        }
        return out;
    };
    QStringList english;
    QStringList turkish;
    for (const QString &language : {u"en"_s, u"tr"_s}) {
        // The language is set before the scene is built, and the scene lasts for one round only,
        // so no view carries over from the other language.
        AppLocale::init(language);
        QmlScene scene;
        QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nItem {\n"
                                      "  TmdbAttributionDialog { anchors.fill: parent }\n}\n");
        ASSERT_TRUE(root);
        scene.settle();
        (language == u"en" ? english : turkish) = texts(root);
    }
    // The language outlives this test, so the Turkish of the last round is replaced before the
    // results are compared.
    AppLocale::init(QString());
    EXPECT_TRUE(english.contains(u"This product uses the TMDB API but is not endorsed or certified by TMDB."_s));
    EXPECT_TRUE(turkish.contains(u"Bu ürün TMDB API’sini kullanır; TMDB tarafından onaylanmamış veya sertifikalandırılmamıştır."_s));
    for (const QStringList &shown : {english, turkish}) {
        EXPECT_TRUE(shown.contains(u"TMDB"_s));
        EXPECT_TRUE(shown.contains(u"The Movie Database"_s));
        // The address may stand alone or within a longer text; filter() finds any text that
        // contains "themoviedb".
        EXPECT_TRUE(shown.contains(u"www.themoviedb.org"_s) || !shown.filter(u"themoviedb"_s).isEmpty());
    }
}

TEST(ArtworkViews, OutsideTextsStayPlainAndFetchNothing)
{
    HttpTestServer pictures;
    const QString host = pictures.url().toString(QUrl::StripTrailingSlash);
    // The markup in this title points at the loopback host. A view that read it as rich text would
    // ask that host for a picture, and the request count below would no longer be 0.
    const QString title = markupName(host, u"Heat"_s);
    QmlScene scene;
    const QByteArray qml = "import QtQuick\nimport Tivalo\nItem {\n"
                           "  property string outside\n"
                           "  Column {\n"
                           "    TmdbLogoImage { width: 300; height: 100; title: outside }\n"
                           "    TmdbOptimizedImage { width: 120; height: 180; content: ({ id: 1, title: outside }) }\n"
                           "    RatingBadge { rating: 7.5 }\n"
                           "    RatingBadge { objectName: \"none\"; rating: 0 }\n"
                           "  }\n}\n";
    QQuickItem *root = scene.load(qml);
    ASSERT_TRUE(root) << scene.warnings().join(u'\n').toStdString();
    // The title goes in as a property value, not as part of the QML source, so its quotes and tags
    // need no escaping and reach the views unchanged through their bindings.
    root->setProperty("outside", title);
    // A request would start only after the bindings and the layout have run. Five rounds with a
    // short wait give it time to reach the server, so the zero below is not just a check made too
    // early.
    for (int i = 0; i < 5; ++i) {
        scene.settle();
        QTest::qWait(16);
    }
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(richTextItems(root).isEmpty()) << richTextItems(root).join(u", "_s).toStdString();
    EXPECT_EQ(pictures.requests().size(), 0) << "nothing the markup names is fetched";
    QQuickItem *hidden = scene.item(u"none"_s);
    ASSERT_TRUE(hidden);
    // With a rating of 0 the badge gives up its width as well as hiding, so it takes no room
    // beside other items.
    EXPECT_EQ(hidden->width(), 0);
    EXPECT_FALSE(hidden->isVisible());
}

TEST(ArtworkViews, ContentImageShowsDemoPicturesAndRefusesClimbingOut)
{
    QmlScene scene;
    const QByteArray qml = "import QtQuick\nimport Tivalo\nItem {\n"
                           "  Component { id: broken; Rectangle { objectName: \"broken\"; color: \"red\" } }\n"
                           "  ContentImage { objectName: \"demo\"; width: 120; height: 180; imageUrl: \"assets/demo/poster1.svg\";"
                           " errorWidget: broken }\n"
                           "  ContentImage { objectName: \"out\"; width: 120; height: 180; imageUrl: \"assets/demo/../icon/foreground.png\";"
                           " errorWidget: broken }\n"
                           "}\n";
    ASSERT_TRUE(scene.load(qml)) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *demo = scene.item(u"demo"_s);
    QQuickItem *out = scene.item(u"out"_s);
    // 1 is the value of Image.Ready in Qt Quick. The picture may load in the background, so the
    // test waits for it before it looks at the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo->property("status").toInt() == 1; }, 10000));
    scene.settle();
    EXPECT_EQ(demo->property("source").toString(), u"qrc:/assets/demo/poster1.svg"_s);
    EXPECT_FALSE(demo->property("failed").toBool());
    // Climbing out of assets/demo leaves the source empty, so there is nothing to load, and failed
    // is set all the same.
    EXPECT_TRUE(out->property("source").toString().isEmpty());
    EXPECT_TRUE(out->property("failed").toBool());
    // The error view is shown for the refused address only.
    int shownErrors = 0;
    // The object made from errorWidget sits two levels below its ContentImage, so the children of
    // each child are searched. Both images were given the same component: demo should add 0 and
    // out 1.
    for (QQuickItem *item : {demo, out}) {
        for (QQuickItem *child : item->childItems()) {
            for (QQuickItem *inner : child->childItems())
                shownErrors += inner->objectName() == u"broken";
        }
    }
    EXPECT_EQ(shownErrors, 1);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
