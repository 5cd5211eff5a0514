/*
 * Tests a list model over stored playlist entries. Entries are written to a fixture's box, the
 * model is built on that box, and its rows are read back through roles. Rows are checked by
 * position, so the expected values hold only while the model sorts by storage key. The first test
 * goes on to change the selection and the box under the same model, which must follow without
 * being rebuilt.
 */
#include "widgets/dialogs/playlist_selector_model.h"

#include "support/profile_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QVariant at(const PlaylistSelectorModel &model, int row, PlaylistSelectorModel::Role role)
{
    return model.data(model.index(row), role);
}
} // namespace

TEST(PlaylistSelectorModel, ListsEveryEntryInKeyOrderAndFollowsTheBox)
{
    ProfileFixture f;
    QCborMap noName = ProfileFixture::m3uEntry(u"1700000000002"_s, u"http://b"_s);
    noName.remove(u"name"_s);
    QCborMap xtream{{u"id"_s, u"1700000000001"_s}, {u"name"_s, u""_s}, {u"type"_s, u"xtream"_s}};
    QCborMap oddType = ProfileFixture::m3uEntry(u"1700000000003"_s, u"http://c"_s, u"Odd"_s);
    oddType.insert(u"type"_s, u"other"_s);
    // Key ...002 is stored before ...001, so finding ...001 in row 0 proves that rows follow the
    // key and not the order of writing.
    f.putEntry(u"1700000000002"_s, noName);
    f.putEntry(u"1700000000001"_s, xtream);
    f.putEntry(u"1700000000003"_s, oddType);
    f.putEntry(u"1700000000004"_s, ProfileFixture::m3uEntry(u"x"_s, u"/sdcard/list.m3u"_s, u"Phone"_s));
    // A value that is not a map gets no row: five values are stored, four rows are expected.
    syncWait(f.playlists->put(u"junk"_s, u"not a map"_s));

    PlaylistSelectorModel model(f.playlists, f.playlistsFolder);
    // The tester stays attached for the rest of the test, so the later insertion and deletion are
    // checked for correct model signals too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 4);
    using R = PlaylistSelectorModel;
    EXPECT_EQ(at(model, 0, R::PlaylistIdRole).toString(), u"1700000000001"_s);
    EXPECT_EQ(at(model, 0, R::TitleRole).toString(), u""_s); // an empty name stays empty
    EXPECT_EQ(at(model, 0, R::KindLabelRole).toString(), u"Xtream"_s);
    EXPECT_EQ(at(model, 1, R::TitleRole).toString(), u"1700000000002"_s); // no name: its id
    EXPECT_EQ(at(model, 2, R::KindLabelRole).toString(), u"M3U"_s);       // any other type: M3U
    // The flag does not mean that the entry holds a local path: the http entry has it, the /sdcard
    // one does not.
    EXPECT_TRUE(at(model, 1, R::OnDeviceRole).toBool());
    EXPECT_FALSE(at(model, 3, R::OnDeviceRole).toBool());

    // A selected key no longer stored marks nothing; a stored one marks its row only.
    model.setSelectedKey(u"gone"_s);
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_FALSE(at(model, row, R::SelectedRole).toBool());
    model.setSelectedKey(u"1700000000003"_s);
    EXPECT_TRUE(at(model, 2, R::SelectedRole).toBool());
    EXPECT_FALSE(at(model, 1, R::SelectedRole).toBool());

    // Two entries for the same link are listed twice; a deletion disappears.
    f.putEntry(u"1700000000005"_s, ProfileFixture::m3uEntry(u"1700000000005"_s, u"http://b"_s));
    syncWait(f.playlists->deleteKey(u"1700000000001"_s));
    // One added and one deleted leave the count at 4, so the two id checks below are what show the
    // change.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(at(model, 0, R::PlaylistIdRole).toString(), u"1700000000002"_s);
    EXPECT_EQ(at(model, 3, R::PlaylistIdRole).toString(), u"1700000000005"_s);
}

TEST(PlaylistSelectorModel, AnEmptyBoxHasNoRows)
{
    ProfileFixture f;
    PlaylistSelectorModel model(f.playlists, f.playlistsFolder);
    EXPECT_EQ(model.count(), 0);
}
