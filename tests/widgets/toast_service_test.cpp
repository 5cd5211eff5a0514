/*
 * Checks the service that shows one toast at a time on a host layer found from the item that asks
 * for it. A manual scheduler drives the four-second lifetime, so each test steps to the exact
 * millisecond where a toast must still be there or be gone. Replacing, closing or losing the host
 * must also deal with the pending timer, or an old toast's timer would end a newer toast.
 */
#include "widgets/toast_service.h"

#include "platform/clock.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A frame holding the toast layer, with a page and a button inside the layer.
struct Frame {
    // Members are built in this order: the scheduler needs the clock and the service needs the
    // scheduler.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    ToastService toasts{scheduler};
    QQuickItem frame;
    QQuickItem layer;
    QQuickItem page;
    QQuickItem button;

    Frame()
    {
        layer.setParentItem(&frame);
        page.setParentItem(&layer);
        button.setParentItem(&page);
        toasts.addHost(&layer);
    }
};
} // namespace

TEST(ToastService, ShowsOneToastForFourSeconds)
{
    Frame f;
    f.toasts.showSuccess(&f.button, u"Saved"_s, u"Your list was saved"_s);
    ASSERT_TRUE(f.toasts.shown());
    EXPECT_EQ(f.toasts.host(), &f.layer);
    EXPECT_EQ(f.toasts.kind(), ToastService::Kind::Success);
    EXPECT_EQ(f.toasts.title(), u"Saved"_s);
    EXPECT_EQ(f.toasts.message(), u"Your list was saved"_s);
    f.scheduler.advance(3999);
    EXPECT_TRUE(f.toasts.shown());
    // 3999 + 1 = 4000 ms: the toast ends exactly here, and its host is cleared with it.
    f.scheduler.advance(1);
    EXPECT_FALSE(f.toasts.shown());
    EXPECT_EQ(f.toasts.host(), nullptr);
}

TEST(ToastService, ANewToastReplacesTheShownOneWithAFreshFourSeconds)
{
    Frame f;
    f.toasts.showInfo(&f.button, u"First"_s, QString());
    const int firstSerial = f.toasts.serial();
    f.scheduler.advance(1000);
    f.toasts.showError(&f.page, u"Second"_s, u"Failed"_s);
    EXPECT_EQ(f.toasts.title(), u"Second"_s);
    EXPECT_EQ(f.toasts.kind(), ToastService::Kind::Error);
    EXPECT_GT(f.toasts.serial(), firstSerial);
    // At 1000 + 3000 = 4000 ms the second toast is only 3000 ms old, so it has 1000 ms left.
    f.scheduler.advance(3000); // the first toast's timer would have ended it here
    EXPECT_TRUE(f.toasts.shown());
    f.scheduler.advance(1000);
    EXPECT_FALSE(f.toasts.shown());
}

TEST(ToastService, CloseCancelsTheTimerSoTheNextToastIsNotCutShort)
{
    Frame f;
    f.toasts.showInfo(&f.button, u"One"_s, QString());
    f.scheduler.advance(2000);
    f.toasts.close();
    EXPECT_FALSE(f.toasts.shown());
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
    f.scheduler.advance(1000);
    f.toasts.showSuccess(&f.button, u"Two"_s, QString());
    // A timer left over from "One" would fire at 4000 ms, only 1000 ms after "Two" appeared at
    // 3000 ms.
    f.scheduler.advance(3999);
    EXPECT_TRUE(f.toasts.shown());
    EXPECT_EQ(f.toasts.title(), u"Two"_s);
}

TEST(ToastService, TheFrameAsContextShowsOnTheLayerInsideIt)
{
    Frame f;
    // The frame is the layer's parent, so looking only upwards from the context would miss the
    // layer.
    f.toasts.showInfo(&f.frame, u"From the navigator"_s, QString());
    EXPECT_TRUE(f.toasts.shown());
    EXPECT_EQ(f.toasts.host(), &f.layer);
}

TEST(ToastService, NoLayerReachableShowsNothingAndRemovesTheShownToast)
{
    Frame f;
    f.toasts.showSuccess(&f.button, u"Shown"_s, QString());
    // This item has no parent and is not in the frame, so no registered layer can be reached from
    // it. The failed request still takes down the toast already shown.
    QQuickItem elsewhere;
    f.toasts.showError(&elsewhere, u"Lost"_s, QString());
    EXPECT_FALSE(f.toasts.shown());
    f.toasts.showError(nullptr, u"Lost too"_s, QString());
    EXPECT_FALSE(f.toasts.shown());
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
}

TEST(ToastService, EachKindHasItsAccentAndIcon)
{
    Frame f;
    f.toasts.showSuccess(&f.button, u"a"_s, QString());
    const QColor success = f.toasts.accent();
    const QString successIcon = f.toasts.icon();
    f.toasts.showError(&f.button, u"b"_s, QString());
    const QColor error = f.toasts.accent();
    f.toasts.showInfo(&f.button, u"c"_s, QString());
    EXPECT_EQ(success, QColor::fromRgba(0xFF69F0AE));
    EXPECT_EQ(error, QColor::fromRgba(0xFFFF5252));
    EXPECT_EQ(f.toasts.accent(), QColor::fromRgba(0xFF448AFF));
    EXPECT_NE(successIcon, f.toasts.icon());
}

TEST(ToastService, ALayerThatGoesAwayTakesItsToastWithIt)
{
    Frame f;
    // A second host beside the first layer, not inside it. The toast must go to the host that
    // contains the asking item, not to the one registered first.
    auto *transient = new QQuickItem(&f.frame);
    f.toasts.addHost(transient);
    QQuickItem inside;
    inside.setParentItem(transient);
    f.toasts.showInfo(&inside, u"On the dialog"_s, QString());
    EXPECT_EQ(f.toasts.host(), transient);
    f.toasts.removeHost(transient);
    EXPECT_FALSE(f.toasts.shown());
    // The item lives on the stack and setParentItem sets only its visual parent, so it is detached
    // here and the delete frees the layer alone.
    inside.setParentItem(nullptr);
    delete transient;
}
