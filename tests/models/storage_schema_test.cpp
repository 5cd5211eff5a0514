/*
 * Guards the tables that describe stored boxes and settings. One test walks the lists for
 * well-formed, unique names that can be looked up again; the other compares the derived box sets
 * with the flags on each box, so a changed flag or a new box shows up here.
 */
#include "models/storage_schema.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;


TEST(StorageSchema, NamesAreUniqueAndSnakeCase)
{
    // The optional last underscore lets family prefixes pass the same pattern as full names;
    // doubled or leading underscores fail.
    const QRegularExpression snake(u"^[a-z][a-z0-9]*(_[a-z0-9]+)*_?$"_s);
    QSet<QString> boxes;
    for (const Storage::BoxSpec *box : Storage::allBoxes()) {
        EXPECT_TRUE(snake.match(box->name).hasMatch()) << QString(box->name).toStdString();
        EXPECT_FALSE(boxes.contains(box->name)) << QString(box->name).toStdString();
        boxes.insert(box->name);
        // Compares pointers, so the lookup has to return the very entry from the list, not an
        // equal one.
        EXPECT_EQ(Storage::findBox(QString(box->name)), box);
    }
    QSet<QString> keys;
    for (const Storage::SettingKey *key : Storage::allSettings()) {
        EXPECT_TRUE(snake.match(key->name).hasMatch()) << QString(key->name).toStdString();
        EXPECT_FALSE(keys.contains(key->name)) << QString(key->name).toStdString();
        keys.insert(key->name);
        EXPECT_EQ(Storage::findSetting(QString(key->name)), key);
    }
    for (const Storage::SettingFamily *family : Storage::allSettingFamilies())
        EXPECT_TRUE(snake.match(family->prefix).hasMatch()) << QString(family->prefix).toStdString();
}

TEST(StorageSchema, BoxSetsFollowTheirFlags)
{
    const auto names = [](std::span<const Storage::BoxSpec *const> boxes) {
        QStringList list;
        for (const Storage::BoxSpec *box : boxes)
            list.append(box->name);
        return list;
    };
    // List comparison makes the order part of the expectation, not just the membership.
    EXPECT_EQ(names(Storage::syncedBoxes()),
              (QStringList{u"playlists"_s, u"settings"_s, u"history"_s, u"history_meta"_s, u"history_ts"_s,
                           u"favorites"_s, u"durations"_s, u"sort_orders"_s, u"custom_names"_s, u"custom_groups"_s}));
    for (const Storage::BoxSpec *box : Storage::allBoxes()) {
        const bool synced = names(Storage::syncedBoxes()).contains(box->name);
        EXPECT_EQ(box->reach == Storage::Reach::synced, synced) << QString(box->name).toStdString();
        const bool sealedByName = names(Storage::protectedBoxes()).contains(box->name);
        // An encrypted box that is lazy must stay out of the protected set.
        EXPECT_EQ(box->encrypted && !box->lazy, sealedByName) << QString(box->name).toStdString();
    }
    EXPECT_EQ(Storage::protectedBoxes().size(), 14u);
    EXPECT_EQ(Storage::startUpBoxes().size(), 17u);
}

