/*
 * Checks the dialog model that gives a channel a guide id and a shift in minutes, against an
 * EpgService that keeps its settings in a temporary folder. Tests that need guide ids load a
 * generated guide from a local HTTP server before they build the model. Saving reports through the
 * finished signal, so the tests run the event loop until it arrives. The stored result is then
 * read back from the service, and in one test through a second model as well.
 */
#include "widgets/dialogs/epg_adjustment_model.h"

#include "guide/epg_service.h"
#include "platform/clock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDialogNow = 1'709'294'400'000; // 2024-03-01 12:00 UTC

// A guide of 60 channels "ch00".."ch59" and "Zeta", one programme each around now.
QByteArray dialogGuide()
{
    QByteArray doc = "<tv>";
    QStringList ids;
    for (int i = 0; i < 60; ++i)
        ids.append(u"ch%1"_s.arg(i, 2, 10, QChar(u'0')));
    // Added last, so that its place ahead of the "ch" ids in the dialog's list comes from sorting
    // and not from the document's order.
    ids.append(u"Zeta"_s);
    for (const QString &id : ids)
        doc += "<programme channel=\"" + id.toUtf8()
            + "\" start=\"20240301110000 +0000\" stop=\"20240301130000 +0000\"><title>T</title></programme>";
    return doc + "</tv>";
}

class EpgAdjustmentModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home folder is set before the box is opened, and the box is opened before the
        // service is built, whose settingsBox callback hands it out.
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        EpgService::Dependencies deps;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.supportDir = [folder = dir.path()]() -> QCoro::Task<QString> { co_return folder; };
        deps.settingsBox = [this] { return settings; };
        guide = std::make_unique<EpgService>(std::move(deps));
    }
    void installGuide()
    {
        // The route must exist before load() requests it.
        server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = dialogGuide()});
        syncWait(guide->load({server.url(u"/g.xml"_s).toString()}));
    }
    QStringList listed(const EpgAdjustmentModel &model) const
    {
        QStringList rows;
        for (int i = 0; i < model.rowCount(); ++i)
            rows.append(model.data(model.index(i), EpgAdjustmentModel::ChannelIdRole).toString());
        return rows;
    }
    // Runs the event loop until the signal has come, and returns at once if it already has. After
    // 10 seconds it gives up with false, so a save that does not finish fails the test instead of
    // hanging it.
    bool finish(QSignalSpy &spy)
    {
        QDeadlineTimer deadline(10000);
        while (spy.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !spy.isEmpty();
    }

    // Members are destroyed in reverse order: the service goes first, while the clock, scheduler
    // and box it was given still exist, and the folder is removed last.
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    ManualClock clock{kDialogNow};
    ManualScheduler scheduler{clock};
    HttpTestServer server;
    std::unique_ptr<EpgService> guide;
};

} // namespace

TEST(EpgAdjustmentOffset, AcceptsWholeMinutesWithinADay)
{
    // The limit is 24 * 60 = 1440 minutes, inclusive in both directions. Surrounding spaces and a
    // plus sign are accepted, and "0" is a valid shift, distinct from no value. The 20-digit
    // number does not fit an int and must be refused, not wrapped into range.
    const struct {
        const char *text;
        std::optional<int> minutes;
    } cases[] = {{"1440", 1440}, {"-1440", -1440}, {" +90 ", 90}, {"0", 0}, {"1441", std::nullopt},
                 {"12.5", std::nullopt}, {"word", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(EpgAdjustmentModel::parseOffset(QString::fromUtf8(c.text)), c.minutes) << c.text;
}

TEST_F(EpgAdjustmentModelTest, OffersTheAutomaticRowFirstAndAtMostFiftyIds)
{
    installGuide();
    EpgAdjustmentModel model(*guide, u"Zeta HD"_s, std::nullopt);
    // In Fatal mode the tester aborts on a broken model signal or index, which also covers the row
    // changes made by the searches below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList rows = listed(model);
    // The guide has 61 ids: 50 of them are listed, and the automatic row with its empty id comes
    // on top.
    ASSERT_EQ(rows.size(), 51);
    EXPECT_EQ(rows[0], QString());
    EXPECT_EQ(rows[1], u"Zeta"_s); // code-unit order: upper case first
    EXPECT_TRUE(model.data(model.index(0), EpgAdjustmentModel::SelectedRole).toBool());

    model.setSearchText(u"CH5"_s);
    rows = listed(model);
    // The search ignores case: "CH5" finds ch50 to ch59, ten rows, and the automatic row stays
    // whatever is typed.
    EXPECT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0], QString());
    EXPECT_EQ(rows[1], u"ch50"_s);
    model.setSearchText(u"nothing"_s);
    EXPECT_EQ(listed(model), QStringList{QString()});
}

TEST_F(EpgAdjustmentModelTest, SavesAChoiceAndRefusesABadShift)
{
    installGuide();
    EpgAdjustmentModel model(*guide, u"Zeta HD"_s, u"zeta.tv"_s);
    QSignalSpy finished(&model, &EpgAdjustmentModel::finished);
    // A refused shift sets the error during save() itself, so it can be read without running the
    // event loop.
    for (const QString &bad : {u"1441"_s, u"12.5"_s, u"word"_s, u""_s}) {
        model.setOffsetText(bad);
        model.save();
        EXPECT_FALSE(model.errorText().isEmpty()) << bad.toStdString();
        EXPECT_TRUE(finished.isEmpty());
    }
    model.setSearchText(u"ch07"_s);
    // The search leaves the automatic row at 0 and ch07 at 1. choose() takes a row of the list as
    // currently filtered, not a position in the whole guide.
    model.choose(1);
    EXPECT_EQ(model.chosenChannel(), u"ch07"_s);
    model.setOffsetText(u"-30"_s);
    model.save();
    ASSERT_TRUE(finish(finished));
    EXPECT_TRUE(finished.first().first().toBool());
    // The refusals above left an error text, and a successful save has to clear it.
    EXPECT_TRUE(model.errorText().isEmpty());
    // The correction is looked up with the same name and id the model was built with.
    EXPECT_EQ(guide->adjustment(u"Zeta HD"_s, u"zeta.tv"_s), (EpgAdjustment{u"ch07"_s, -30}));

    // Reopened, the dialog shows the stored correction.
    EpgAdjustmentModel again(*guide, u"Zeta HD"_s, u"zeta.tv"_s);
    EXPECT_EQ(again.offsetText(), u"-30"_s);
    EXPECT_EQ(again.chosenChannel(), u"ch07"_s);
}

TEST_F(EpgAdjustmentModelTest, WithoutAGuideOffersOnlyTheAutomaticRowAndStillSaves)
{
    EpgAdjustmentModel model(*guide, u"Alpha"_s, std::nullopt);
    EXPECT_EQ(listed(model), QStringList{QString()});
    QSignalSpy finished(&model, &EpgAdjustmentModel::finished);
    model.setOffsetText(u"15"_s);
    model.save();
    ASSERT_TRUE(finish(finished));
    EXPECT_TRUE(finished.first().first().toBool());
    // A channel without an id can be corrected too: the lookup passes the same empty optional as
    // the model.
    EXPECT_EQ(guide->adjustment(u"Alpha"_s, std::nullopt).minutes, 15);
}
