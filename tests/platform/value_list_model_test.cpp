/*
 * Checks that a list model given a whole new list works out the difference and tells its views no
 * more than they need. Short specs are turned into lists of profiles, SignalLog writes the model's
 * signals down as text, and the tests compare that text as well as the rows shown afterwards.
 * QAbstractItemModelTester watches the same models and aborts the run when signals and contents
 * disagree. The last test covers how the roles are numbered and what values they give.
 */
#include "platform/value_list_model.h"

#include "catalogue/channel.h"
#include "profiles/profile.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
using Profiles = ValueListModel<UserProfile>;

// Without a name the id supplies one, so two profiles made from the same id are equal and
// replacing one by the other counts as no change.
UserProfile profile(const QString &id, const QString &name = {})
{
    UserProfile p;
    p.id = id;
    p.name = name.isEmpty() ? u"name "_s + id : name;
    p.iconAsset = u"man_0"_s;
    return p;
}

// "a b c" -> profiles a, b and c; "b*" is b with another name.
Profiles::List listOf(const QString &spec)
{
    auto list = std::make_shared<std::vector<UserProfile>>();
    for (const QString &token : spec.split(u' ', Qt::SkipEmptyParts)) {
        // "b*" keeps the id b but is named "changed b*": the same key with other contents, which
        // the model has to report as a change and not as a remove and an insert.
        if (token.endsWith(u'*'))
            list->push_back(profile(token.chopped(1), u"changed "_s + token));
        else
            list->push_back(profile(token));
    }
    return list;
}

// The model's signals as text: "+1..2" inserted, "-0..0" removed, "~3..4" changed, "reset".
class SignalLog {
public:
    // The model is the context object, so the connections last as long as it does and not as long
    // as the log. The lambdas hold this, so the model must not signal once the log is gone.
    explicit SignalLog(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) { add(u"+"_s, first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) { add(u"-"_s, first, last); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &first, const QModelIndex &last) {
                             add(u"~"_s, first.row(), last.row());
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { events << u"reset"_s; });
    }
    QStringList events;

private:
    void add(const QString &kind, int first, int last)
    {
        events << kind + QString::number(first) + u".."_s + QString::number(last);
    }
};

QStringList shownIds(const Profiles &model)
{
    QStringList ids;
    const int idRole = model.roleOf("id");
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row), idRole).toString();
    return ids;
}
} // namespace

TEST(ValueListModel, ReplacementsSignalOnlyWhatChanged)
{
    struct Case {
        QString from;
        QString to;
        QStringList signals_;
    };
    // Row numbers are those at the moment of each signal. For "a b c d e" to "b d", removing row 0
    // moves c to row 1, and removing that moves e to row 2. Rows are inserted and removed from
    // front to back, with removal first where both fall on one place; changes come last, in the
    // new numbering. For "c a b", c is inserted at row 0, which pushes the old c to row 3, where
    // it is removed.
    const Case cases[] = {
        {u""_s, u"a b"_s, {u"+0..1"_s}},
        {u"a b"_s, u""_s, {u"-0..1"_s}},
        {u"a b c"_s, u"a b c"_s, {}},                       // another list, the same rows
        {u"a b c"_s, u"a x b c"_s, {u"+1..1"_s}},
        {u"a b c"_s, u"a c"_s, {u"-1..1"_s}},
        {u"a b c d e"_s, u"b d"_s, {u"-0..0"_s, u"-1..1"_s, u"-2..2"_s}},
        {u"a b c"_s, u"x a y b c z"_s, {u"+0..0"_s, u"+2..2"_s, u"+5..5"_s}},
        {u"a b c"_s, u"a b* c"_s, {u"~1..1"_s}},
        {u"a b c d"_s, u"a* x c d*"_s, {u"-1..1"_s, u"+1..1"_s, u"~0..0"_s, u"~3..3"_s}},
        {u"a b c"_s, u"c a b"_s, {u"+0..0"_s, u"-3..3"_s}},  // a move: one remove, one insert
        {u"a a b"_s, u"a b a"_s, {u"+1..1"_s, u"-3..3"_s}},  // duplicate keys
        {u"a b"_s, u"x y"_s, {u"-0..1"_s, u"+0..1"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.from + u" -> "_s + c.to).toStdString());
        Profiles model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setList(listOf(c.from));
        // Attached after the first list is in place, so filling the model is not recorded.
        SignalLog log(model);
        const Profiles::List next = listOf(c.to);
        model.setList(next);
        EXPECT_EQ(log.events, c.signals_);
        EXPECT_EQ(model.list(), next); // the very list given, not a copy
        QStringList expected;
        // Rebuilt from the list itself, since a spec such as "b*" is not the id shown.
        for (const UserProfile &p : *next)
            expected << p.id;
        EXPECT_EQ(shownIds(model), expected);
    }
}

TEST(ValueListModel, TheSameListSignalsNothingAndAWholesaleChangeResets)
{
    Profiles model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto list = std::make_shared<std::vector<UserProfile>>();
    for (int i = 0; i < 1000; ++i)
        list->push_back(profile(QString::number(i)));
    model.setList(list);
    SignalLog log(model);
    model.setList(list);
    EXPECT_TRUE(log.events.isEmpty());

    // Every other row removed: far more runs than worth signalling one by one.
    auto thinned = std::make_shared<std::vector<UserProfile>>();
    // The ids 0, 2, up to 998 remain. No two of the 500 removed rows are neighbours, so they would
    // need 500 separate signals.
    for (int i = 0; i < 1000; i += 2)
        thinned->push_back(profile(QString::number(i)));
    model.setList(thinned);
    EXPECT_EQ(log.events, QStringList{u"reset"_s});
    EXPECT_EQ(model.rowCount(), 500);

    // A null list is allowed and shows no rows.
    model.setList(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(ValueListModel, RolesComeFromTheFieldTableThenTheExtraRoles)
{
    // The model starts without a list; its extra role is a name with a function that computes the
    // value from the row's channel.
    ValueListModel<M3UChannel> model(nullptr, {{"initial", [](const M3UChannel &c) {
                                                    return QVariant(c.name().left(1));
                                                }}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    M3UChannel::Fields fields;
    fields.name = u"TRT 1"_s;
    fields.url = u"http://h:80/live/u/p/7.ts"_s;
    fields.type = StreamType::movie;
    fields.chno = 4;
    model.setList(std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{M3UChannel(fields)}));

    const QHash<int, QByteArray> roles = model.roleNames();
    // The field table supplies 16 roles, numbered from Qt::UserRole + 1, so the one extra role
    // becomes number 17.
    EXPECT_EQ(roles.size(), 17);
    EXPECT_EQ(roles.value(Qt::UserRole + 1), "name");
    EXPECT_EQ(roles.value(Qt::UserRole + 17), "initial");
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, model.roleOf("name")), u"TRT 1"_s);
    // An enum field reaches the view as its number, here 1 for movie.
    EXPECT_EQ(model.data(row, model.roleOf("type")), 1);
    EXPECT_EQ(model.data(row, model.roleOf("chno")), qint64(4));
    // The plot was never set, and comes out as an invalid QVariant, not as empty text.
    EXPECT_FALSE(model.data(row, model.roleOf("plot")).isValid());
    EXPECT_EQ(model.data(row, model.roleOf("initial")), u"T"_s);
    EXPECT_EQ(model.property("count"), 1);
}
