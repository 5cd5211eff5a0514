/*
 * Drives the models behind the backup password, backup preview and update dialogs directly, then
 * the password dialog through a QML scene. The model tests set a model up, answer it, and read the
 * outcome from return values, getters, signal spies or a callback. Expected texts come from
 * l10n(), so the tests do not depend on the wording. The scene test keeps one dialog and one model
 * across two questions, which lets it notice anything left over from the first.
 */
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "system/update_service.h"
#include "widgets/dialogs/backup_dialog_models.h"
#include "widgets/dialogs/update_dialog_model.h"

#include "support/qml_scene.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(BackupPasswordModel, ExportAsksTwiceForTwelveCharactersImportOnce)
{
    struct Case {
        bool confirm;
        QString password;
        QString confirmation;
        bool accepted;
        bool error;
    };
    // The confirmed rows pin the limit from both sides: "elevenchars" has 11 characters and is
    // refused although both entries match, "twelve chars" has 12 and passes. The second row is
    // long enough and fails only because the entries differ.
    const Case cases[] = {
        {true, u"elevenchars"_s, u"elevenchars"_s, false, true},
        {true, u"twelve chars"_s, u"twelve chars!"_s, false, true},
        {true, u"twelve chars"_s, u"twelve chars"_s, true, false},
        {true, u""_s, u""_s, false, true},
        {false, u"short"_s, u""_s, true, false}, // opening a backup takes any password
        {false, u""_s, u""_s, false, false},     // an empty field does nothing
    };
    for (const Case &c : cases) {
        // A new model for each case keeps an error or a signal of one row out of the next.
        BackupPasswordModel model;
        model.setConfirm(c.confirm);
        QSignalSpy accepted(&model, &BackupPasswordModel::accepted);
        EXPECT_EQ(model.submit(c.password, c.confirmation), c.accepted) << c.password.toStdString();
        ASSERT_EQ(accepted.size(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(accepted.first().first().toString(), c.password);
        }
        // A short password and a mismatch give the same text. An empty import is refused without
        // any text, so a false return from submit() does not imply an error to show.
        EXPECT_EQ(model.errorText(), c.error ? l10n().secureBackupPasswordInvalid() : QString()) << c.password.toStdString();
    }
    // Before setConfirm() is called the model asks as for an import, with the single-entry help
    // text.
    BackupPasswordModel model;
    EXPECT_EQ(model.helpText(), l10n().secureBackupEnterPassword());
    model.setConfirm(true);
    EXPECT_EQ(model.helpText(), l10n().secureBackupPasswordHelp());
}

TEST(BackupPreviewModel, ShowsTheCountsAndTheWarning)
{
    BackupPreviewModel model;
    // Three different counts, so that two of them swapped in the message would fail the
    // comparison.
    model.setPlaylists(3);
    model.setProfiles(2);
    model.setLocalFiles(1);
    EXPECT_EQ(model.message(), l10n().secureBackupContents(3, 2, 1) + u"\n\n"_s + l10n().secureBackupReplaceWarning());
    QSignalSpy answered(&model, &BackupPreviewModel::answered);
    model.answer(false);
    ASSERT_EQ(answered.size(), 1);
    EXPECT_FALSE(answered.first().first().toBool());
}

TEST(UpdateDialogModel, AForcedUpdateCannotBeClosed)
{
    for (const bool forced : {false, true}) {
        AppUpdateInfo info = AppUpdateInfo::fromJson(
            {{u"latest_version"_s, u"1.7.0"_s}, {u"is_force_update"_s, forced}, {u"url_linux"_s, u"https://example.com/t.AppImage"_s}});
        UpdateDialogModel model;
        int updates = 0;
        model.show(u"1.6.0"_s, info, [&updates] { ++updates; });
        EXPECT_TRUE(model.isOpen());
        EXPECT_EQ(model.forced(), forced);
        EXPECT_FALSE(model.hasNotes());
        EXPECT_EQ(model.title(), l10n().newUpdateAvailable());
        // dismiss() returns whether it closed the dialog: true for the optional update, false for
        // the forced one, which stays open.
        EXPECT_EQ(model.dismiss(), !forced);
        EXPECT_EQ(model.isOpen(), forced);
        // The optional dialog is already closed by dismiss() at this point, and update() still
        // runs the callback, so the count is 1 in both rounds.
        model.update();
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(model.isOpen(), forced); // the update button closes only an optional update
    }
    // A forced row without a download for this platform does not lock the application.
    UpdateDialogModel model;
    model.show(u"1.6.0"_s, AppUpdateInfo::fromJson({{u"is_force_update"_s, true}, {u"release_notes"_s, u"Fixes"_s}}), {});
    EXPECT_FALSE(model.forced());
    EXPECT_TRUE(model.hasNotes());
    EXPECT_TRUE(model.dismiss());
}

// The one dialog asks for a backup's password and later for a restore's: the second
// question starts empty, without the first one's refusal, with the keyboard in its field,
// and Return there answers with what was typed, not with the earlier password added to.
TEST(BackupPasswordDialogView, EachQuestionStartsEmptyAndReturnAnswersIt)
{
    QmlScene scene;
    QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nAppFrame {\n"
                                  "BackupPasswordDialog { objectName: \"dialog\"; visible: false\n"
                                  "  model: BackupPasswordModel { objectName: \"passwords\" } } }\n");
    ASSERT_NE(root, nullptr) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *dialog = scene.item(u"dialog"_s);
    auto *model = scene.root()->findChild<BackupPasswordModel *>(u"passwords"_s);
    ASSERT_TRUE(dialog && model);
    QSignalSpy accepted(model, &BackupPasswordModel::accepted);

    // The keys go to the window, not to a given field, so the text lands in whatever has the
    // focus. toLatin1() limits this helper to Latin-1 characters.
    const auto type = [&](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(scene.window(), c.toLatin1());
        scene.settle();
    };
    // Gives an empty string when nothing has the focus too, so an empty result proves an empty
    // field only after the focus item itself has been checked.
    const auto focusedText = [&] {
        const QQuickItem *focused = scene.focusItem();
        return focused ? focused->property("text").toString() : QString();
    };

    // The backup's question: a password too short, refused.
    model->setConfirm(true);
    dialog->setVisible(true);
    scene.settle();
    type(u"short"_s);
    QMetaObject::invokeMethod(dialog, "save");
    scene.settle();
    EXPECT_FALSE(model->errorText().isEmpty());
    // Hiding and showing the same dialog, rather than loading a new one, is what could carry the
    // old text and error into the next question.
    dialog->setVisible(false);
    scene.settle();

    // The restore's question.
    model->setConfirm(false);
    dialog->setVisible(true);
    scene.settle();
    EXPECT_TRUE(model->errorText().isEmpty());
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_TRUE(scene.focusItem()->inherits("QQuickTextInput"));
    EXPECT_EQ(focusedText(), QString());
    type(u"restore secret"_s);
    scene.tap(Qt::Key_Return);
    scene.settle();
    // The spy has listened since before the first question, so a count of 1 also shows that the
    // refused password was not reported.
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted.first().first().toString(), u"restore secret"_s);
}
