/*
 * Checks how the picker's model adds profiles: the limit of five, the trimmed names, the ids taken
 * from the clock, the stored defaults and the roles a view can read. A Picker opens a box in a
 * temporary folder, puts the profile list on it and the model on top. A new profile shows in the
 * list's state at once, while the box is flushed before its content is compared.
 */
#include "screens/profile_selection_model.h"

#include "models/profile.h"
#include "platform/box_store.h"
#include "platform/clock.h"
#include "providers/profile_provider.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QCborArray>
#include <QColor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Members are destroyed in reverse order, so the model goes before the clock and the list it was
// given, and the temporary folder goes last.
struct Picker {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settings;
    std::unique_ptr<ProfilesListNotifier> profiles;
    ManualClock clock{1'700'000'000'000};
    std::unique_ptr<ProfileSelectionModel> model;
    Picker()
    {
        // The folder is set before the box is opened, so that the box lives in the temporary
        // folder.
        store.setHome(dir.path());
        settings = syncWait(store.openBox(u"settings"_s));
        profiles = std::make_unique<ProfilesListNotifier>(settings);
        model = std::make_unique<ProfileSelectionModel>(profiles.get(), clock);
    }
};
} // namespace

TEST(ProfileSelectionModel, AddsAdultProfilesWithoutLocksWhileFewerThanFiveExist)
{
    Picker picker;
    QSignalSpy changed(picker.model.get(), &ProfileSelectionModel::profilesChanged);
    const QStringList names{u"Deniz"_s, u"  Ece "_s, u"Can"_s, u"Ada"_s, u"Ilgın"_s};
    for (const QString &name : names) {
        EXPECT_TRUE(picker.model->canAdd());
        EXPECT_TRUE(picker.model->addProfile(name));
        // The id is the clock's milliseconds as text, so time has to move between additions for
        // the ids to differ: the five run from 1700000000000 to 1700000000020 in steps of 5.
        picker.clock.advance(5);
    }
    EXPECT_FALSE(picker.model->canAdd());
    EXPECT_FALSE(picker.model->addProfile(u"Sixth"_s));
    // Five signals for six calls: the refused sixth profile must not announce a change.
    EXPECT_EQ(changed.size(), 5);

    const QList<UserProfile> &stored = picker.profiles->state();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[0].id, u"1700000000000"_s);
    EXPECT_EQ(stored[1].id, u"1700000000005"_s);
    EXPECT_EQ(stored[1].name, u"Ece"_s);
    for (const UserProfile &profile : stored) {
        EXPECT_EQ(profile.type, ProfileType::adult);
        EXPECT_FALSE(profile.isParentalLocked);
        EXPECT_FALSE(profile.isProfileLocked);
        EXPECT_FALSE(profile.hasPin());
    }
    syncWait(picker.settings->flush());
    EXPECT_EQ(picker.settings->get(u"profiles"_s).toArray().size(), 5);

    QAbstractListModel &shown = *picker.model->profiles();
    QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(shown.rowCount(), 5);
    const QHash<int, QByteArray> roles = shown.roleNames();
    // Looks the role number up by its name, as QML does, so the checks do not depend on how roles
    // are numbered.
    const auto value = [&](int row, const QByteArray &role) { return shown.data(shown.index(row), roles.key(role)); };
    EXPECT_EQ(value(4, "name").toString(), u"Ilgın"_s);
    // The fifth profile got preset man_4, drawn as the "face" glyph of the avatar face.
    EXPECT_EQ(value(4, "glyph").toString(), QString(QChar(0xE87C)));
    EXPECT_EQ(value(0, "id").toString(), u"1700000000000"_s);
    EXPECT_TRUE(value(0, "avatarColor").canConvert<QColor>());
    // A view can read every field but the PIN hash.
    EXPECT_FALSE(roles.values().contains("pin"));
    EXPECT_EQ(picker.model->profiles()->roleOf("pin"), -1);
}

TEST(ProfileSelectionModel, RefusesAnEmptyName)
{
    Picker picker;
    EXPECT_FALSE(picker.model->addProfile(u"   "_s));
    EXPECT_TRUE(picker.profiles->state().isEmpty());
}
