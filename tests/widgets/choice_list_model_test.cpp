#include "widgets/choice_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QList<bool> marks(const ChoiceListModel &model)
{
    QList<bool> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.data(model.index(row), ChoiceListModel::SelectedRole).toBool());
    return out;
}
} // namespace

TEST(ChoiceListModelTest, MarksTheCurrentOptionOrNone)
{
    ChoiceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCurrent(72);
    model.setOptions({0, 6, 72}, {u"Launch"_s, u"Six"_s, u"Three days"_s});
    EXPECT_EQ(marks(model), (QList<bool>{false, false, true}));
    EXPECT_EQ(model.currentIndex(), 2);
    EXPECT_EQ(model.currentLabel(), u"Three days"_s);
    EXPECT_EQ(model.data(model.index(1), ChoiceListModel::LabelRole).toString(), u"Six"_s);

    // A stored value that is not offered marks nothing.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setCurrent(12);
    EXPECT_EQ(marks(model), (QList<bool>{false, false, false}));
    EXPECT_EQ(model.currentIndex(), -1);
    EXPECT_TRUE(model.currentLabel().isEmpty());
    ASSERT_EQ(changed.size(), 1); // only the row that lost its mark
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);

    // A stored integer of another width still matches its option.
    model.setCurrent(QVariant::fromValue<qint64>(6));
    EXPECT_EQ(marks(model), (QList<bool>{false, true, false}));

    // New options keep the mark on the current value when it is among them.
    model.setOptions({u"60"_s, u"50"_s}, {});
    EXPECT_EQ(marks(model), (QList<bool>{false, false}));
    EXPECT_EQ(model.labelAt(1), u"50"_s);
    model.setCurrent(u"50"_s);
    EXPECT_EQ(marks(model), (QList<bool>{false, true}));
}

TEST(ChoiceListModelTest, ChoosingReportsTheValueAndLeavesTheMarkToTheStore)
{
    ChoiceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setOptions({0, 6, 24}, {u"a"_s, u"b"_s, u"c"_s});
    model.setCurrent(6);
    QSignalSpy chosen(&model, &ChoiceListModel::chosen);
    model.choose(1); // the marked one again still counts
    model.choose(2);
    model.choose(7);
    model.choose(-1);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 6);
    EXPECT_EQ(chosen.at(1).at(0).toInt(), 24);
    EXPECT_EQ(model.currentIndex(), 1);
}
