/*
 * Checks three category list models, for reordering, for hiding names per type and for hiding
 * names device-wide, against real boxes in a temporary directory. The fixture opens the boxes and
 * wires the models with callbacks that count refreshes and closes and collect toasts. A test fills
 * a model, loads it, changes it directly or through a QML page driven by mouse or keys, then saves
 * and reads the stored texts back. Saves are coroutines, so a test has to wait for the write
 * before it looks at the box. Several tests also run Qt's model tester, so a wrong change signal
 * fails them as well as a wrong result.
 */
#include "screens/browse/hidden_categories_model.h"
#include "screens/browse/hide_categories_model.h"
#include "screens/browse/reorder_model.h"

#include "catalogue/categories/category_order_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCborArray>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The shared default group suits the reorder tests, which never look at it; the device-wide test
// passes its own groups and types.
M3UChannel orderItem(const QString &name, const QString &url, const QString &group = u"G"_s,
                     StreamType type = StreamType::live)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = url;
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

// Passing std::nullopt as the id makes a series that can only be saved under its name.
TVSeries orderSeries(const QString &name, std::optional<QString> id, const QString &group = u"S"_s)
{
    TVSeries::Fields f;
    f.name = name;
    f.seriesId = std::move(id);
    f.group = group;
    return TVSeries(f);
}

// A key that is absent, or holds something other than an array, gives an empty list, just as a
// stored [] does. Tests that care about the difference check the raw value with isArray() or
// isUndefined().
QStringList storedTexts(const Box &box, const QString &key)
{
    QStringList out;
    for (const QCborValue &value : box.get(key).toArray())
        out.append(value.toString());
    return out;
}

// GoogleTest builds a new fixture for each test, so the counters start at zero and no stored order
// leaks from one test into the next. Within one test the boxes keep their content, which some
// tests rely on.
class CategoryScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is set before the first openBox(), so that both boxes are opened under the
        // temporary directory.
        boxes.setHome(dir.path());
        sortOrders = syncWait(boxes.openBox(QString(Storage::Boxes::sortOrders.name)));
        settings = syncWait(boxes.openBox(u"settings"_s));
    }

    // A template because the reorder and the per-type hide model have separate Dependencies types
    // with the same four callbacks. The callbacks capture the fixture, so a model or a running
    // save must not outlive it. The device-wide model needs other callbacks and is wired in its
    // own test.
    template <typename Deps>
    void wire(Deps &deps)
    {
        deps.sortOrders = [this] { return sortOrders.get(); };
        deps.refresh = [this] { ++refreshes; };
        // Title and message are joined into one string, as "title: message", so a single
        // comparison covers both.
        deps.showSuccess = [this](const QString &title, const QString &message) { toasts.append(title + u": "_s + message); };
        deps.close = [this] { ++closes; };
    }

    // Returns a model that is already loaded, with the names and the type set before load(). The
    // type becomes part of the key the order is saved under. The model lives on the heap so that a
    // test can destroy it early.
    std::unique_ptr<ReorderModel> reorder(const QStringList &categories, const QString &type)
    {
        ReorderModel::Dependencies deps;
        wire(deps);
        auto model = std::make_unique<ReorderModel>(deps);
        model->setCategories(categories);
        model->setType(type);
        model->load();
        return model;
    }

    // The variant for the items inside one category. A non-empty orderKey takes the place of the
    // category name in the storage key.
    std::unique_ptr<ReorderModel> reorderItems(const QString &category, CatalogItems items, const QString &orderKey = {})
    {
        ReorderModel::Dependencies deps;
        wire(deps);
        auto model = std::make_unique<ReorderModel>(deps);
        model->setCategory(category);
        model->setItems(CatalogRef(std::move(items), false));
        model->setOrderKey(orderKey);
        model->load();
        return model;
    }

    // Reads the first custom role by number, because the role enums belong to the separate model
    // classes while this helper serves both the reorder and the hide model. A role put ahead of
    // the name in either model would break it.
    static QStringList names(const QAbstractItemModel &model)
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.data(model.index(i, 0), Qt::UserRole + 1).toString());
        return out;
    }

    // Members are destroyed in reverse order: the box handles go first, then the store, and the
    // directory is removed last. Keep this order when adding members.
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> sortOrders;
    std::shared_ptr<Box> settings;
    int refreshes = 0;
    int closes = 0;
    QStringList toasts;
};

} // namespace

TEST_F(CategoryScreensTest, ReorderMovesAsTheListReportsThem)
{
    auto model = reorder({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s}, u"movies"_s);
    // In Fatal mode the tester aborts at the first inconsistency it finds as the model signals its
    // changes, so a badly announced move stops the test here.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
    // The third row dragged to just below the fifth: (2, 4).
    model->move(2, 4);
    // The second argument of move() is the index where the row ends up: C leaves 2 and lands on 4,
    // while D and E each step up by one.
    EXPECT_EQ(names(*model), (QStringList{u"A"_s, u"B"_s, u"D"_s, u"E"_s, u"C"_s, u"F"_s}));
    EXPECT_EQ(moved.count(), 1);
    // The same rule upwards: C goes from 4 to 0 and the four rows above it shift down by one.
    model->move(4, 0);
    EXPECT_EQ(names(*model), (QStringList{u"C"_s, u"A"_s, u"B"_s, u"D"_s, u"E"_s, u"F"_s}));
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(model->data(model->index(row), ReorderModel::PositionRole).toInt(), row + 1);
    // Beyond either end, or in place: nothing.
    model->move(0, 0);
    // With six rows the last valid target is 5, so 6 is out of range.
    model->move(5, 6);
    model->moveUp(0);
    model->moveDown(5);
    // Still the two real moves from above; a refused move must not emit rowsMoved either.
    EXPECT_EQ(moved.count(), 2);
    // Nothing is written before Save.
    EXPECT_TRUE(sortOrders->get(CategoryOrderService::orderKey(u"default"_s, u"movies"_s)).isUndefined());
}

// The desktop list as the mouse uses it: the second row's handle pressed, dragged down over
// the fourth row and let go moves the row there (one move, (1, 4) in Qt's terms), and SAVE
// stores the order the list now shows.
TEST_F(CategoryScreensTest, DraggingAHandleMovesTheRowAndSaveKeepsIt)
{
    auto model = reorder({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s}, u"movies"_s);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
    // Declared after the model, so the scene and its page are destroyed before the model they are
    // bound to.
    QmlScene scene;
    // The property has to exist before load(), since the QML text refers to orderModel by name.
    scene.engine()->rootContext()->setContextProperty(u"orderModel"_s, model.get());
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nReorderPage { anchors.fill: parent; order: orderModel; "
                         "title: \"Order\"; tvMode: false }"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *list = scene.item(u"reorder_list"_s);
    ASSERT_TRUE(list);
    // itemAtIndex() is a method of the QML ListView, hence the call by name. It gives null for a
    // row that has no delegate at the moment, so callers check the result.
    const auto rowAt = [&](int index) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    };
    QQuickItem *second = rowAt(1);
    QQuickItem *fourth = rowAt(3);
    ASSERT_TRUE(second && fourth);
    QQuickItem *handle = second->findChild<QQuickItem *>(u"reorder_handle"_s);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->isVisible());

    // Mouse events take window coordinates, so the middle of the handle is mapped out of its own
    // item first.
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    // The middle of the fourth row, where the dragged row's middle is let go.
    const int to = int(fourth->mapToScene(QPointF(0, fourth->height() / 2)).y());
    QTest::mousePress(scene.window(), Qt::LeftButton, {}, from);
    // Steps of 6 pixels stand for a real drag instead of one jump. The loop stops short of the
    // target, and the move after it lands exactly there.
    for (int y = from.y() + 6; y < to; y += 6)
        QTest::mouseMove(scene.window(), QPoint(from.x(), y));
    QTest::mouseMove(scene.window(), QPoint(from.x(), to));
    // The handle's row follows the pointer; the list itself does not scroll.
    EXPECT_GT(handle->parentItem()->y(), 100);
    EXPECT_EQ(list->property("contentY").toDouble(), 0.0);
    QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, QPoint(from.x(), to));
    scene.settle();

    ASSERT_EQ(moved.count(), 1);
    // The arguments of rowsMoved are parent, first row, last row, destination parent and
    // destination row. The destination is counted before the move, so B going from index 1 to
    // index 3 is reported as 4.
    EXPECT_EQ(moved[0][1].toInt(), 1);
    EXPECT_EQ(moved[0][2].toInt(), 1);
    EXPECT_EQ(moved[0][4].toInt(), 4); // before the old fifth row
    EXPECT_EQ(names(*model), (QStringList{u"A"_s, u"C"_s, u"D"_s, u"B"_s, u"E"_s, u"F"_s}));
    // The list shows the new order once laid out again, numbered again, the dragged row back
    // in its slot.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *row = rowAt(3);
        return row && row->property("name").toString() == u"B"_s;
    }, 10'000));
    // The pointer taken earlier belongs to the row that stood here before the move, so the row at
    // index 3 is looked up again.
    QQuickItem *fourthNow = rowAt(3);
    ASSERT_TRUE(fourthNow);
    EXPECT_EQ(fourthNow->property("position").toInt(), 4);
    EXPECT_EQ(fourthNow->findChild<QQuickItem *>(u"reorder_handle"_s)->parentItem()->y(), 0.0);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();

    // The save is called on the model itself here; the keyboard test goes through the page's own
    // button.
    syncWait(model->save());
    EXPECT_EQ(storedTexts(*sortOrders, CategoryOrderService::orderKey(u"default"_s, u"movies"_s)),
              (QStringList{u"A"_s, u"C"_s, u"D"_s, u"B"_s, u"E"_s, u"F"_s}));
    EXPECT_EQ(closes, 1);
}

// The desktop list by keyboard alone: Tab goes from SAVE to the first row, Ctrl+Down and
// Ctrl+Up move the focused row (nothing past either end) with the focus staying on it, the
// plain arrows, Tab and Shift+Tab walk the rows in their new order, and SAVE, reached back
// with Shift+Tab, stores the order.
TEST_F(CategoryScreensTest, TheKeyboardMovesTheFocusedRowAndSaveKeepsIt)
{
    auto model = reorder({u"A"_s, u"B"_s, u"C"_s, u"D"_s}, u"movies"_s);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"orderModel"_s, model.get());
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: false\nReorderPage { anchors.fill: parent; "
                         "order: orderModel; title: \"Order\"; tvMode: false } }"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *save = scene.item(u"page_save"_s);
    ASSERT_TRUE(save);
    save->forceActiveFocus(Qt::TabFocusReason);
    // The name comes from the accessibility interface, so one helper works for rows and for the
    // save button, and it checks what a screen reader is told. It is empty when nothing has the
    // focus.
    const auto focusedName = [&] {
        QQuickItem *focused = scene.window()->activeFocusItem();
        QAccessibleInterface *accessible = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    QQuickItem *list = scene.item(u"reorder_list"_s);
    ASSERT_TRUE(list);
    const auto rowAt = [&](int index) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    };
    // A key, then the rows back in their places (the displaced rows slide there).
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(scene.window(), k, modifiers);
        // Waits until row i lies at i * (height + spacing); with a height of 50 and a spacing of
        // 10, row 2 would have to be at 120. A row without a delegate counts as not there yet.
        // Without the wait the next key could arrive while rows are still sliding.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (int i = 0; i < 4; ++i) {
                QQuickItem *row = rowAt(i);
                if (!row || row->y() != i * (row->height() + list->property("spacing").toDouble()))
                    return false;
            }
            return true;
        }, 10'000));
        scene.settle();
    };

    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), u"A"_s);
    // The steps form one chain: each starts from the order and focus the step before left behind,
    // so they can't be rearranged or run singly. The order and focused fields give the state
    // expected after the key.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList order;
        QString focused;
    } steps[] = {
        {Qt::Key_Down, Qt::ControlModifier, {u"B"_s, u"A"_s, u"C"_s, u"D"_s}, u"A"_s},
        {Qt::Key_Down, Qt::ControlModifier, {u"B"_s, u"C"_s, u"A"_s, u"D"_s}, u"A"_s},
        {Qt::Key_Down, Qt::ControlModifier, {u"B"_s, u"C"_s, u"D"_s, u"A"_s}, u"A"_s},
        {Qt::Key_Down, Qt::ControlModifier, {u"B"_s, u"C"_s, u"D"_s, u"A"_s}, u"A"_s}, // already last
        {Qt::Key_Up, Qt::ControlModifier, {u"B"_s, u"C"_s, u"A"_s, u"D"_s}, u"A"_s},
        {Qt::Key_Up, Qt::NoModifier, {u"B"_s, u"C"_s, u"A"_s, u"D"_s}, u"C"_s},     // the arrow walks
        {Qt::Key_Up, Qt::ControlModifier, {u"C"_s, u"B"_s, u"A"_s, u"D"_s}, u"C"_s},
        {Qt::Key_Up, Qt::ControlModifier, {u"C"_s, u"B"_s, u"A"_s, u"D"_s}, u"C"_s}, // already first
    };
    int n = 0;
    for (const Step &step : steps) {
        // Adds the step's index, counted from 0, to any failure message inside the loop.
        SCOPED_TRACE(n++);
        key(step.key, step.modifiers);
        EXPECT_EQ(names(*model), step.order);
        EXPECT_EQ(focusedName(), step.focused);
    }
    // The list numbers the rows again in their new order.
    QQuickItem *first = rowAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("name").toString(), u"C"_s);
    EXPECT_EQ(first->property("position").toInt(), 1);

    // Tab and Shift+Tab follow the shown order, not the order the rows were made in.
    for (const QString &name : {u"B"_s, u"A"_s, u"D"_s}) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focusedName(), name);
    }
    // The focus is on D, the last row, so going back passes A, B and C, and one more step leaves
    // the list for the save button, whose accessible name is its localized label.
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s, l10n().save()}) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusedName(), name);
    }
    // Entering the list from the save button lands on C, now the first row, and not on A, which
    // was first when the page opened.
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), u"C"_s);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Return);
    // A key press gives the test no task to wait on, so the close callback serves as the sign that
    // the save has gone through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 10'000));
    EXPECT_EQ(storedTexts(*sortOrders, CategoryOrderService::orderKey(u"default"_s, u"movies"_s)),
              (QStringList{u"C"_s, u"B"_s, u"A"_s, u"D"_s}));
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST_F(CategoryScreensTest, ReorderTvButtonsAreOffAtTheEnds)
{
    // up[i] and down[i] are the values expected for row i. The first row can't go up and the last
    // can't go down, so a single row has both off.
    struct Case {
        QStringList rows;
        QList<bool> up;
        QList<bool> down;
    } cases[] = {
        {{u"A"_s}, {false}, {false}},
        {{u"A"_s, u"B"_s}, {false, true}, {true, false}},
        {{u"A"_s, u"B"_s, u"C"_s}, {false, true, true}, {true, true, false}},
    };
    for (const Case &c : cases) {
        auto model = reorder(c.rows, u"live"_s);
        for (int row = 0; row < model->rowCount(); ++row) {
            EXPECT_EQ(model->data(model->index(row), ReorderModel::CanMoveUpRole).toBool(), c.up[row]) << row;
            EXPECT_EQ(model->data(model->index(row), ReorderModel::CanMoveDownRole).toBool(), c.down[row]) << row;
        }
    }
    auto model = reorder({u"A"_s, u"B"_s, u"C"_s}, u"live"_s);
    // moveDown() and moveUp() swap a row with its neighbour: A, B, C becomes B, A, C, and then C
    // at index 2 rises to index 1.
    model->moveDown(0);
    EXPECT_EQ(names(*model), (QStringList{u"B"_s, u"A"_s, u"C"_s}));
    model->moveUp(2);
    EXPECT_EQ(names(*model), (QStringList{u"B"_s, u"C"_s, u"A"_s}));
}

TEST_F(CategoryScreensTest, ReorderSavesNamesOrItemKeysAndCloses)
{
    // Categories, the empty list included (stored as []).
    for (const QStringList &rows : {QStringList{u"News"_s, u"Sport"_s}, QStringList{}}) {
        auto model = reorder(rows, u"series"_s);
        syncWait(model->save());
        const QCborValue stored = sortOrders->get(CategoryOrderService::orderKey(u"default"_s, u"series"_s));
        // Needed for the empty list: storedTexts() would return the same result if nothing had
        // been written. In that second pass the box still holds News and Sport from the first, so
        // the save has to replace them.
        ASSERT_TRUE(stored.isArray());
        EXPECT_EQ(storedTexts(*sortOrders, CategoryOrderService::orderKey(u"default"_s, u"series"_s)), rows);
    }
    EXPECT_EQ(toasts.last(), l10n().success() + u": "_s + l10n().categoryOrderSaved());
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(refreshes, 2);

    // Items: an Xtream stream by its item key (no credentials), a plain URL as it is, a
    // series by its id, else by its name; under "__favorites__" when given.
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->push_back(orderItem(u"Xtream"_s, u"http://panel.test:8080/live/user/secret/101.ts"_s));
    channels->push_back(orderItem(u"Plain"_s, u"http://cdn.test/plain.m3u8"_s));
    auto series = std::make_shared<std::vector<TVSeries>>();
    series->push_back(orderSeries(u"With Id"_s, u"77"_s));
    series->push_back(orderSeries(u"No Id"_s, std::nullopt));
    // The items are raw pointers into the vectors. They are taken only after the last push_back,
    // because a growing vector may move its elements, and the vectors' shared pointers are passed
    // along with the list.
    std::vector<CatalogItem> items{&(*channels)[0], &(*channels)[1], &(*series)[0], &(*series)[1]};
    auto model = reorderItems(u"Favoriten"_s, shareWithOwners(std::move(items), {channels, series}),
                              CategoryOrderService::kFavoritesCategory);
    // Takes the series without an id from the end to the front, so the saved order differs from
    // the order handed over.
    model->move(3, 0);
    syncWait(model->save());
    // The key is "default_" followed by "__favorites__". The shown category name, "Favoriten",
    // plays no part in it.
    const QStringList stored = storedTexts(*sortOrders, u"default___favorites__"_s);
    EXPECT_EQ(stored, (QStringList{u"No Id"_s, (*channels)[0].key(), u"http://cdn.test/plain.m3u8"_s, u"77"_s}));
    // Searching the joined list covers all four keys at once for the password contained in the
    // first channel's URL.
    EXPECT_FALSE(stored.join(u' ').contains(u"secret"_s));
    EXPECT_EQ(toasts.last(), l10n().success() + u": "_s + l10n().orderSavedSuccessfully());

    // Opened again: the stored order first, then any others in the order handed over.
    auto more = std::make_shared<std::vector<M3UChannel>>(*channels);
    // The new channel goes into a copy of the vector, because growing the original could move the
    // elements the first model still points to.
    more->push_back(orderItem(u"New"_s, u"http://cdn.test/new.m3u8"_s));
    // The new channel is handed over first but expected last, since it has no stored place. The
    // other two channels are copies at new addresses, so they can only be matched by key.
    std::vector<CatalogItem> again{&(*more)[2], &(*more)[0], &(*more)[1], &(*series)[0], &(*series)[1]};
    auto reopened = reorderItems(u"Favoriten"_s, shareWithOwners(std::move(again), {more, series}),
                                 CategoryOrderService::kFavoritesCategory);
    EXPECT_EQ(names(*reopened), (QStringList{u"No Id"_s, u"Xtream"_s, u"Plain"_s, u"With Id"_s, u"New"_s}));
}

// Names handed over after the list was built (the catalogue publishing while the page is
// open): the user's moves stay, new names follow, names no longer listed go; what is saved is
// the list shown.
TEST_F(CategoryScreensTest, ReorderTakesNamesHandedOverLater)
{
    struct Case {
        const char *what;
        QStringList first;
        std::pair<int, int> move; // (-1, -1): none
        QStringList later;
        QStringList shown;
    };
    // In the second case the move turns A, B, C into B, C, A; the later list puts D before C, yet
    // D is added at the end. In the third, C, A, B loses A. Nothing is cleared between cases: the
    // third opens while the box holds B, C, A, D and still counts on starting with A, B, C, so
    // loading must show category names as handed over, not in the stored order.
    const Case cases[] = {
        {"opened empty", {}, {-1, -1}, {u"A"_s, u"B"_s, u"C"_s}, {u"A"_s, u"B"_s, u"C"_s}},
        {"a moved row keeps its place, a new name follows",
         {u"A"_s, u"B"_s, u"C"_s},
         {0, 2},
         {u"A"_s, u"B"_s, u"D"_s, u"C"_s},
         {u"B"_s, u"C"_s, u"A"_s, u"D"_s}},
        {"a name no longer listed goes",
         {u"A"_s, u"B"_s, u"C"_s},
         {2, 0},
         {u"B"_s, u"C"_s},
         {u"C"_s, u"B"_s}},
        {"all gone", {u"A"_s}, {-1, -1}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto model = reorder(c.first, u"movies"_s);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Attached after reorder() has already loaded the model, so it counts what follows. A move
        // that emitted loaded as well would raise the count expected below to 2.
        QSignalSpy loaded(model.get(), &ReorderModel::loaded);
        if (c.move.first >= 0)
            model->move(c.move.first, c.move.second);
        model->setCategories(c.later);
        EXPECT_EQ(names(*model), c.shown);
        EXPECT_EQ(model->count(), c.shown.size());
        EXPECT_EQ(loaded.count(), 1); // the page's count follows
        syncWait(model->save());
        EXPECT_EQ(storedTexts(*sortOrders, CategoryOrderService::orderKey(u"default"_s, u"movies"_s)), c.shown);
    }

    // The show/hide list takes the new rows and keeps the switches flipped so far.
    HideCategoriesModel::Dependencies deps;
    wire(deps);
    HideCategoriesModel hide(deps);
    hide.setType(u"movies"_s);
    // Loaded with no categories yet, as when a page opens before the catalogue has any.
    hide.load();
    QAbstractItemModelTester tester(&hide, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&hide, &QAbstractItemModel::modelReset);
    hide.setCategories({u"News"_s, u"Sport"_s});
    EXPECT_EQ(reset.count(), 1);
    hide.toggle(0);
    // Kids goes in front, so News moves from row 0 to row 1. The switch has to follow the name and
    // not the row number.
    hide.setCategories({u"Kids"_s, u"News"_s, u"Sport"_s});
    EXPECT_EQ(names(hide), (QStringList{u"Kids"_s, u"News"_s, u"Sport"_s}));
    EXPECT_TRUE(hide.data(hide.index(1), HideCategoriesModel::HiddenRole).toBool());
    EXPECT_FALSE(hide.data(hide.index(0), HideCategoriesModel::HiddenRole).toBool());
    syncWait(hide.save());
    EXPECT_EQ(storedTexts(*sortOrders, CategoryOrderService::hiddenKey(u"default"_s, u"movies"_s)), QStringList{u"News"_s});
}

TEST_F(CategoryScreensTest, HideScreenKeepsEarlierNamesAndFlipsBack)
{
    const QString key = CategoryOrderService::hiddenKey(u"default"_s, u"movies"_s);
    // Stored before load(), which reads it. "Gone" is deliberately absent from the categories
    // given below.
    syncWait(sortOrders->put(key, QCborArray{u"Gone"_s, u"Drama"_s}));
    HideCategoriesModel::Dependencies deps;
    wire(deps);
    HideCategoriesModel model(deps);
    model.setCategories({u"Action"_s, u"Drama"_s, u"News"_s, u"NEWS"_s});
    model.setType(u"movies"_s);
    model.load();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto hidden = [&] {
        QList<bool> out;
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.data(model.index(i), HideCategoriesModel::HiddenRole).toBool());
        return out;
    };
    EXPECT_EQ(hidden(), (QList<bool>{false, true, false, false}));
    // Names differing in case are two rows.
    model.toggle(3);
    EXPECT_EQ(hidden(), (QList<bool>{false, true, false, true}));
    // Flipped twice: as before.
    model.toggle(0);
    model.toggle(0);
    model.toggle(1);
    syncWait(model.save());
    // NEWS was switched on, Action was flipped twice and Drama, hidden at first, was switched off.
    // "Gone" has no row to flip and must survive the save.
    EXPECT_EQ(storedTexts(*sortOrders, key), (QStringList{u"Gone"_s, u"NEWS"_s}));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(toasts.last(), l10n().success() + u": "_s + l10n().visibilityPreferencesSaved());
}

// A page closed while its write is still under way: the catalogue still follows what was
// written, and nothing of the closed page is touched (no toast, no way back to take).
TEST_F(CategoryScreensTest, ASaveOutlivingItsPageStillRefreshesTheCatalogue)
{
    auto model = reorder({u"News"_s, u"Sport"_s}, u"series"_s);
    // The task is kept without waiting, which leaves the save suspended in its write.
    QCoro::Task<void> saving = model->save();
    // Guards the test itself: with a finished write, destroying the model would no longer exercise
    // anything.
    ASSERT_FALSE(saving.isReady()) << "the write finished before the page could close";
    // The coroutine resumes after the model is gone, so whatever it uses past the write must not
    // be reached through the model.
    model.reset();
    syncWait(std::move(saving));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(storedTexts(*sortOrders, CategoryOrderService::orderKey(u"default"_s, u"series"_s)),
              (QStringList{u"News"_s, u"Sport"_s}));
}

TEST_F(CategoryScreensTest, HideScreenStaysOpenWhenTheWriteFails)
{
    HideCategoriesModel::Dependencies deps;
    wire(deps);
    HideCategoriesModel model(deps);
    model.setCategories({u"Action"_s});
    model.setType(u"series"_s);
    model.load();
    model.toggle(0);
    // Closed only after load(), so that just the write fails. The fixture still holds the box, so
    // the model gets a closed box and not a null one.
    syncWait(sortOrders->close());
    syncWait(model.save());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(toasts.isEmpty());
    // The flag has to drop on the failure path too, not only after a successful write.
    EXPECT_FALSE(model.saving());
}

TEST_F(CategoryScreensTest, DeviceWideHiddenCategories)
{
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    // "news" here and "News" on a movie differ in case only, and each keeps its own spelling in
    // the rows expected below.
    channels->push_back(orderItem(u"l1"_s, u"http://a/1"_s, u"news"_s));
    channels->push_back(orderItem(u"l2"_s, u"http://a/2"_s, u"Sport"_s));
    channels->push_back(orderItem(u"m1"_s, u"http://a/3"_s, u"News"_s, StreamType::movie));
    channels->push_back(orderItem(u"m2"_s, u"http://a/4"_s, u"Sport"_s, StreamType::movie));
    channels->push_back(orderItem(u"e1"_s, u"http://a/5"_s, u"Episodes"_s, StreamType::series));
    auto series = std::make_shared<std::vector<TVSeries>>();
    series->push_back(orderSeries(u"s1"_s, u"1"_s, u"Drama"_s));
    ChannelState::Changes changes;
    changes.allChannels = channels;
    changes.allSeries = series;
    const ChannelState state = ChannelState().copyWith(changes);
    // A name that matches no group in the catalogue, which should bring up the "other" section.
    syncWait(settings->put(QString(Storage::Settings::hiddenCategories.name), QCborArray{u"Removed Group"_s}));

    HiddenCategoriesModel::Dependencies deps;
    deps.settings = [this] { return settings.get(); };
    deps.catalogue = [state] { return state; };
    deps.refresh = [this] { ++refreshes; };
    const auto rowsOf = [](const HiddenCategoriesModel &model) {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.data(model.index(i), HiddenCategoriesModel::SectionRole).toString() + u'/'
                       + model.data(model.index(i), HiddenCategoriesModel::NameRole).toString());
        return out;
    };
    {
        // Opened and closed without a tick: no refresh.
        HiddenCategoriesModel model(deps);
        model.load();
        // The tests below address rows by these positions: Sport is at 1 and 3, the stored
        // leftover at 5. "Episodes", the group of a channel of type series, gets no row; the
        // series section shows the group of the TVSeries entry.
        EXPECT_EQ(rowsOf(model), (QStringList{u"live/news"_s, u"live/Sport"_s, u"movies/News"_s, u"movies/Sport"_s,
                                             u"series/Drama"_s, u"other/Removed Group"_s}));
        model.close();
    }
    EXPECT_EQ(refreshes, 0);
    {
        HiddenCategoriesModel model(deps);
        model.load();
        // One name in two sections: ticking one row ticks both.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setHidden(1, true);
        EXPECT_TRUE(model.data(model.index(3), HiddenCategoriesModel::HiddenRole).toBool());
        // One signal for each of the two Sport rows, which are not adjacent.
        EXPECT_EQ(changed.count(), 2);
        // The stored name the catalogue no longer holds can be unticked; a tick and its
        // untick still count as a change.
        model.setHidden(5, false);
        model.setHidden(1, false);
        // setHidden() stores its change without a separate save and gives the test nothing to wait
        // on, so flushing the box makes sure the writes are done before it is read.
        syncWait(settings->flush());
        EXPECT_TRUE(storedTexts(*settings, QString(Storage::Settings::hiddenCategories.name)).isEmpty());
        model.close();
    }
    // Three changes in one visit lead to a single refresh.
    EXPECT_EQ(refreshes, 1);

    // A stored value of another shape reads as none.
    syncWait(settings->put(QString(Storage::Settings::hiddenCategories.name), QCborValue(u"News"_s)));
    EXPECT_TRUE(HiddenCategoriesModel::storedHidden(*settings).isEmpty());

    // No catalogue: nothing to show.
    HiddenCategoriesModel::Dependencies none;
    // Neither the catalogue nor the refresh callback is set, so load() has to cope with that. The
    // settings box still holds the bare string from the step above, which reads as no names and so
    // adds no "other" row.
    none.settings = [this] { return settings.get(); };
    HiddenCategoriesModel empty(none);
    empty.load();
    EXPECT_TRUE(empty.empty());
}
