#include "widgets/focus/directional_focus.h"

#include "app_context.h"
#include "widgets/focus/vertical_scroller.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QtQml/qqml.h>

#include <memory>
#include <vector>

namespace {
// Popup.CloseOnEscape of Qt Quick Controls' close policies.
constexpr int kCloseOnEscape = 0x10;

DirectionalFocus *existingAttached(const QQuickItem *item)
{
    return qobject_cast<DirectionalFocus *>(
        qmlAttachedPropertiesObject<DirectionalFocus>(const_cast<QQuickItem *>(item), false));
}

bool isTraversable(const QQuickItem *item)
{
    return item->activeFocusOnTab() && item->width() > 0 && item->height() > 0
           && !DirectionalFocus::isSkipped(item);
}

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        // Hidden and disabled subtrees hold nothing focusable; this also leaves out the
        // pages a StackView keeps below the current one.
        if (!child->isVisible() || !child->isEnabled() || child->opacity() <= 0)
            continue;
        if (isTraversable(child))
            out.append(child);
        collect(child, out);
    }
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Scrolls one view along one axis so that [start, end) of its content is shown.
void reveal(QQuickItem *flickable, const char *position, double viewport, double start, double end)
{
    const double current = flickable->property(position).toDouble();
    double target = current;
    if (end - start > viewport || start < current)
        target = start;
    else if (end > current + viewport)
        target = end - viewport;
    if (target != current)
        flickable->setProperty(position, target);
}

// The item Qt Quick Controls show a Popup or Dialog in (it lies in the window's overlay,
// outside every page).
bool isPopupItem(const QQuickItem *item) { return item->inherits("QQuickPopupItem"); }

QQuickItem *enclosingPopupItem(QQuickItem *item)
{
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        if (isPopupItem(up))
            return up;
    }
    return nullptr;
}

// The Popup (or Dialog) object a popup item shows.
QObject *popupOf(const QQuickItem *popupItem)
{
    QObject *owner = popupItem->parent();
    return owner && owner->inherits("QQuickPopup") ? owner : nullptr;
}

bool isChoice(const QQuickItem *item) { return item->inherits("QQuickComboBox"); }

QObject *choiceList(const QQuickItem *choice) { return choice->property("popup").value<QObject *>(); }

bool choiceListOpen(const QQuickItem *choice)
{
    const QObject *list = choiceList(choice);
    return list && list->property("visible").toBool();
}

bool opensAChoice(int key) { return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter; }

bool isPlain(const QKeyEvent *key) { return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    return item && ancestor && (item == ancestor || ancestor->isAncestorOf(item));
}

// The page an item stands on: its ancestor placed in a StackView, with that view; outside
// every stack, the top item of its window's scene.
std::pair<QQuickItem *, QQuickItem *> pageOf(QQuickItem *item)
{
    QQuickItem *top = item;
    for (QQuickItem *up = item; up && up->parentItem(); up = up->parentItem()) {
        if (up->parentItem()->inherits("QQuickStackView"))
            return {up, up->parentItem()};
        if (up->parentItem()->parentItem())
            top = up->parentItem();
    }
    return {top, nullptr};
}

// Gives the keyboard back to the control that opened a dialog once the dialog closes. Qt
// Quick Controls hand the focus of a closing popup to the window's root, and a dialog laid
// over the page drops it on the scope around it as it hides (or keeps it, hidden): either
// way no control has it, and a remote would be left where the arrows start again from the
// screen's first control, or lead nowhere. One per window, made by the first traversal
// group of the window.
class DialogOpeners : public QObject {
public:
    explicit DialogOpeners(QQuickWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("dialogOpeners"));
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &DialogOpeners::focusMoved);
        window->installEventFilter(this);
        // The popup's opened() starts this timer (a signal of Qt Quick Controls' private
        // class, reached by name), so the held keys go on once its handler has run.
        m_openedTimer.setSingleShot(true);
        m_openedTimer.setInterval(0);
        connect(&m_openedTimer, &QTimer::timeout, this, [this] { handOnHeldKeys(); });
        m_holdLimit.setSingleShot(true);
        m_holdLimit.setInterval(kLongestHold);
        connect(&m_holdLimit, &QTimer::timeout, this, [this] { handOnHeldKeys(); });
    }

    static void watch(QQuickWindow *window)
    {
        if (window && !window->findChild<QObject *>(QStringLiteral("dialogOpeners"), Qt::FindDirectChildrenOnly))
            new DialogOpeners(window);
    }

protected:
    // Keys pressed while a popup opens. Qt Quick Controls give the keyboard to the popup
    // itself as its opening transition starts, and the popup's own code puts it on a row
    // only when the transition has ended (its opened() handler), about a fifth of a second
    // later. A key pressed in between reached the popup, which had no use for it: OK pressed
    // at once after the remote's menu key did nothing, and an arrow was undone by the
    // handler. Such keys are held and handed on in order once the popup has opened.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || !m_opening || m_handingOn
            || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return QObject::eventFilter(watched, event);
        m_held.emplace_back(static_cast<QKeyEvent *>(event)->clone());
        return true;
    }

private:
    // However long a popup's opening lasts, held keys go on after this.
    static constexpr int kLongestHold = 1000;

    // The keyboard has just entered a popup that is still opening and rests on no control
    // of it: keys are held from now on, until the popup has opened or the keyboard is put
    // on one of its controls.
    void holdKeysWhileOpening(QQuickItem *popupItem)
    {
        QObject *popup = popupOf(popupItem);
        if (!popup || popup->property("opened").toBool())
            return;
        const int signal = popup->metaObject()->indexOfSignal("opened()");
        const int start = m_openedTimer.metaObject()->indexOfSlot("start()");
        if (signal < 0 || start < 0)
            return;
        if (!m_openingWatched.contains(popup)) {
            m_openingWatched.insert(popup);
            connect(popup, popup->metaObject()->method(signal), &m_openedTimer, m_openedTimer.metaObject()->method(start));
            connect(popup, &QObject::destroyed, this, [this, popup] { m_openingWatched.remove(popup); });
        }
        m_opening = popupItem;
        m_holdLimit.start();
    }

    // Hands the held keys to whatever has the keyboard now, in the order they came. A key
    // that opens another popup holds the rest again for that one.
    void handOnHeldKeys()
    {
        const bool shown = m_opening && m_opening->isVisible();
        m_opening = nullptr;
        m_holdLimit.stop();
        std::vector<std::unique_ptr<QKeyEvent>> held;
        held.swap(m_held);
        if (!shown)
            return; // closed while opening: the keys were for it alone
        for (auto key = held.begin(); key != held.end(); ++key) {
            if (m_opening) {
                m_held.insert(m_held.end(), std::make_move_iterator(key), std::make_move_iterator(held.end()));
                return;
            }
            m_handingOn = true;
            QCoreApplication::sendEvent(m_window, key->get());
            m_handingOn = false;
        }
    }

    // Where the focus goes back to: the openers, nearest first (the control that opened
    // the dialog, then the openers of the dialog that control stood in), and the page the
    // first of them stood on.
    struct Opened {
        QList<QPointer<QQuickItem>> openers;
        QList<Qt::FocusReason> reasons;
        QPointer<QQuickItem> page;
        QPointer<QQuickItem> stack;
    };

    void focusMoved()
    {
        QQuickItem *focused = m_window->activeFocusItem();
        QQuickItem *before = m_focused;
        // Compared only: the dialog may be going away.
        const QQuickItem *beforeDialog = m_focusedDialog;
        QQuickItem *dialog = focused ? DirectionalFocus::dialogOf(focused) : nullptr;
        m_focused = focused;
        m_focusedDialog = dialog;
        m_leftFrom = nullptr;
        // The keyboard left the opening popup (it closed, or another came), or was put on
        // one of its controls: no more keys are held, and those held go on once this move of
        // the focus is through (the popup's arrow group takes it up after this).
        if (m_opening && (!isInside(focused, m_opening) || focused->activeFocusOnTab())) {
            if (m_held.empty()) {
                m_opening = nullptr;
                m_holdLimit.stop();
            } else {
                m_openedTimer.start();
            }
        }
        if (!focused)
            return;
        const bool onControl = focused->activeFocusOnTab();
        if (dialog && dialog != beforeDialog && !onControl && isPopupItem(dialog) && !m_opening)
            holdKeysWhileOpening(dialog);
        if (dialog && dialog != beforeDialog && !m_opened.contains(dialog)) {
            const bool fromControl = before && before->activeFocusOnTab();
            opened(dialog, fromControl ? before : m_lastControl.data(), fromControl ? m_focusedReason : m_lastReason,
                   beforeDialog);
        }
        // How the focus came (a Control tells): it comes back the same way, so the keyboard's
        // highlight shows again only where the keyboard had brought it.
        const QVariant reason = focused->property("focusReason");
        m_focusedReason = reason.isValid() ? Qt::FocusReason(reason.toInt()) : Qt::TabFocusReason;
        if (onControl) {
            m_lastControl = focused;
            m_lastReason = m_focusedReason;
        }
        if (onControl || dialog || !beforeDialog)
            return;
        // Out of a dialog onto no control. A popup's focus falls so when it closes. An item
        // that hides (or leaves the scene) lets its focus fall to the scope around it just
        // before it reports it is hidden: marked here for that report.
        if (!isPopupItem(beforeDialog)) {
            m_leftFrom = beforeDialog;
            return;
        }
        const auto found = m_opened.constFind(beforeDialog);
        if (found != m_opened.constEnd()) {
            const Opened back = *found;
            m_opened.erase(found);
            giveBack(back);
        }
    }

    // The focus rests on nothing a remote can leave: on no item, or on no control and in no
    // dialog.
    static bool lostOutside(QQuickItem *focused)
    {
        return !focused || (!focused->activeFocusOnTab() && !DirectionalFocus::dialogOf(focused));
    }

    void opened(QQuickItem *dialog, QQuickItem *opener, Qt::FocusReason reason, const QQuickItem *openerDialog)
    {
        Opened entry;
        if (opener) {
            entry.openers.append(opener);
            entry.reasons.append(reason);
        }
        const auto outer = openerDialog && isInside(opener, openerDialog) ? m_opened.constFind(openerDialog)
                                                                          : m_opened.constEnd();
        if (outer != m_opened.constEnd()) {
            entry.openers += outer->openers;
            entry.reasons += outer->reasons;
            entry.page = outer->page;
            entry.stack = outer->stack;
        } else if (opener) {
            std::tie(entry.page, entry.stack) = pageOf(opener);
        }
        m_opened.insert(dialog, entry);
        if (m_watched.contains(dialog))
            return;
        m_watched.insert(dialog);
        connect(dialog, &QQuickItem::visibleChanged, this, [this, dialog] { visibilityChanged(dialog); });
        connect(dialog, &QObject::destroyed, this, [this, dialog] {
            m_watched.remove(dialog);
            removed(dialog);
        });
    }

    // A dialog hidden with the focus still inside it (or none anywhere), or whose focus fell
    // out of it onto no control as it hid, gives it back. Focus put on a control on purpose
    // while it closed stays there.
    void visibilityChanged(QQuickItem *dialog)
    {
        if (dialog->isVisible())
            return;
        const auto found = m_opened.constFind(dialog);
        if (found == m_opened.constEnd())
            return;
        const Opened back = *found;
        m_opened.erase(found);
        QQuickItem *focused = m_window->activeFocusItem();
        if (!focused || isInside(focused, dialog) || (m_leftFrom == dialog && lostOutside(focused)))
            giveBack(back);
    }

    void removed(QObject *dialog)
    {
        const auto found = m_opened.constFind(dialog);
        if (found == m_opened.constEnd())
            return;
        const Opened back = *found;
        m_opened.erase(found);
        if (lostOutside(m_window->activeFocusItem()))
            giveBack(back);
    }

    bool reachable(const QQuickItem *item) const
    {
        return item && item->window() == m_window && item->isVisible() && item->isEnabled();
    }

    // Gives the focus back at once, so that what the closing dialog's own answer does next
    // (moving the focus on purpose) comes after it. Once that answer has run its course, a
    // control that went with it (a row the answer deleted, a page it popped) passes the
    // focus on to the next in line.
    void giveBack(const Opened &back)
    {
        const QPointer<QQuickItem> given = focusFirstReachable(back);
        QTimer::singleShot(0, this, [this, back, given] {
            if (!reachable(given) && lostOutside(m_window->activeFocusItem()))
                focusFirstReachable(back);
        });
    }

    QQuickItem *focusFirstReachable(const Opened &back)
    {
        // The openers' page, unless it is gone or no longer on top of its stack.
        QQuickItem *page = back.page;
        QQuickItem *stack = back.stack && back.stack->window() == m_window ? back.stack.data() : nullptr;
        QQuickItem *top = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        const bool pageOnTop = reachable(page) && (!stack || page == top);
        if (pageOnTop || !stack) {
            for (qsizetype i = 0; i < back.openers.size(); ++i) {
                QQuickItem *opener = back.openers.at(i);
                if (reachable(opener)) {
                    opener->forceActiveFocus(back.reasons.at(i));
                    return opener;
                }
            }
        }
        // Every opener is gone: the page they stood on starts again at its first control,
        // or, when that page went, the page now on top of its stack.
        if (!pageOnTop)
            page = top;
        if (!reachable(page))
            return nullptr;
        QQuickItem *first = DirectionalFocus::firstControl(page);
        if (first) {
            first->forceActiveFocus(Qt::TabFocusReason);
            DirectionalFocus::ensureVisible(first);
        }
        return first;
    }

    QQuickWindow *m_window;
    QPointer<QQuickItem> m_opening; // the popup whose opening holds the keys
    std::vector<std::unique_ptr<QKeyEvent>> m_held;
    bool m_handingOn = false;
    QTimer m_openedTimer;
    QTimer m_holdLimit;
    QSet<const QObject *> m_openingWatched; // the popups whose opened() starts the timer
    QPointer<QQuickItem> m_focused;
    QPointer<QQuickItem> m_focusedDialog;
    const QQuickItem *m_leftFrom = nullptr; // compared only
    QPointer<QQuickItem> m_lastControl;
    Qt::FocusReason m_focusedReason = Qt::TabFocusReason;
    Qt::FocusReason m_lastReason = Qt::TabFocusReason;
    QHash<const QObject *, Opened> m_opened;
    QSet<const QObject *> m_watched; // the dialogs whose hiding and end are followed
};

// The interface mode of the context of the engine that built the item.
bool tvModeOf(const QObject *item)
{
    const AppContext *context = AppContext::of(item);
    return context && context->tvMode();
}
} // namespace

DirectionalFocus::DirectionalFocus(QObject *parent) : QObject(parent), m_item(qobject_cast<QQuickItem *>(parent)) {}

DirectionalFocus *DirectionalFocus::qmlAttachedProperties(QObject *object) { return new DirectionalFocus(object); }

void DirectionalFocus::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (m_item) {
        if (enabled) {
            m_item->installEventFilter(this);
            connect(m_item, &QQuickItem::windowChanged, this, &DirectionalFocus::watchWindow);
            watchWindow(m_item->window());
        } else {
            m_item->removeEventFilter(this);
            disconnect(m_item, &QQuickItem::windowChanged, this, &DirectionalFocus::watchWindow);
            watchWindow(nullptr);
        }
    }
    emit enabledChanged();
}

void DirectionalFocus::watchWindow(QQuickWindow *window)
{
    disconnect(m_focusConnection);
    if (window && m_enabled) {
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &DirectionalFocus::adoptFocused);
        DialogOpeners::watch(window);
    }
}

void DirectionalFocus::adoptFocused()
{
    QQuickWindow *window = m_item ? m_item->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (!focused)
        return;
    // A popup lies outside the group's items, in the window's overlay: it becomes a
    // group of its own, so that its controls are walked with the arrows and focus never
    // leaves it for the page behind.
    QQuickItem *popup = enclosingPopupItem(focused);
    QQuickItem *group = popup ? popup : (m_item->isAncestorOf(focused) ? m_item.data() : nullptr);
    if (!group)
        return;
    if (popup)
        popup->installEventFilter(this); // installed once however often it is asked
    if (isChoice(focused))
        focused->installEventFilter(this);
    // ListView and GridView move their current item with the arrow keys, which would
    // take the keys before the handlers around the view (the TV arrow-up handler) and
    // the group see them. Inside a group the arrows belong to directional focus, so the
    // views that focus enters stop using them.
    for (QQuickItem *up = focused->parentItem(); up && up != group; up = up->parentItem()) {
        if (up->inherits("QQuickItemView"))
            up->setProperty("keyNavigationEnabled", false);
    }
}

void DirectionalFocus::setSkip(bool skip)
{
    if (m_skip == skip)
        return;
    m_skip = skip;
    emit skipChanged();
}

void DirectionalFocus::setDialog(bool dialog)
{
    if (m_dialog == dialog)
        return;
    m_dialog = dialog;
    emit dialogChanged();
}

QQuickItem *DirectionalFocus::dialogOf(QQuickItem *item)
{
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        if (isPopupItem(up))
            return up;
        const DirectionalFocus *attached = existingAttached(up);
        if (attached && attached->m_dialog)
            return up;
    }
    return nullptr;
}

QQuickItem *DirectionalFocus::firstControl(QQuickItem *scope)
{
    const QList<QQuickItem *> items = focusableItems(scope);
    for (QQuickItem *item : items) {
        if (item->property("autofocus").toBool())
            return item;
    }
    return firstFocusable(scope);
}

bool DirectionalFocus::isSkipped(const QQuickItem *item)
{
    const DirectionalFocus *attached = existingAttached(item);
    return attached && attached->m_skip;
}

std::optional<FocusDirection> DirectionalFocus::directionForKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return FocusDirection::Left;
    case Qt::Key_Right:
        return FocusDirection::Right;
    case Qt::Key_Up:
        return FocusDirection::Up;
    case Qt::Key_Down:
        return FocusDirection::Down;
    default:
        return std::nullopt;
    }
}

QQuickItem *DirectionalFocus::groupOf(QQuickItem *item)
{
    QQuickItem *top = item;
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        const DirectionalFocus *attached = existingAttached(up);
        if ((attached && attached->m_enabled) || isPopupItem(up))
            return up;
        top = up;
    }
    return top;
}

QList<QQuickItem *> DirectionalFocus::focusableItems(QQuickItem *group)
{
    QList<QQuickItem *> items;
    if (group)
        collect(group, items);
    return items;
}

QQuickItem *DirectionalFocus::firstFocusable(QQuickItem *group)
{
    const QList<QQuickItem *> items = focusableItems(group);
    const QQuickWindow *window = group ? group->window() : nullptr;
    const QRectF view = window ? QRectF(QPointF(0, 0), QSizeF(window->size())) : QRectF();
    QList<QQuickItem *> shown;
    QList<QRectF> rects;
    for (QQuickItem *item : items) {
        const QRectF rect = sceneRect(item);
        if (view.isEmpty() || view.intersects(rect)) {
            shown.append(item);
            rects.append(rect);
        }
    }
    if (shown.isEmpty()) {
        shown = items;
        rects.clear();
        for (const QQuickItem *item : std::as_const(items))
            rects.append(sceneRect(item));
    }
    const int index = firstInReadingOrder(rects);
    return index < 0 ? nullptr : shown.at(index);
}

bool DirectionalFocus::moveFocus(QQuickItem *from, FocusDirection direction)
{
    if (!from)
        return false;
    QList<QQuickItem *> candidates = focusableItems(groupOf(from));
    // The focused item and whatever contains it (a card around a button) are never
    // targets: moving "down" into one's own container is no move.
    candidates.removeIf([from](QQuickItem *c) { return c == from || c->isAncestorOf(from); });
    QList<QRectF> rects;
    rects.reserve(candidates.size());
    for (const QQuickItem *candidate : std::as_const(candidates))
        rects.append(sceneRect(candidate));
    const int index = nearestInDirection(sceneRect(from), rects, direction);
    if (index < 0)
        return false;
    QQuickItem *target = candidates.at(index);
    target->forceActiveFocus(Qt::TabFocusReason);
    ensureVisible(target);
    return true;
}

bool DirectionalFocus::controlHasFocus(const QQuickWindow *window)
{
    const QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    return focused && focused->activeFocusOnTab();
}

bool DirectionalFocus::focusFirstControl(QQuickItem *scope)
{
    QQuickWindow *window = scope ? scope->window() : nullptr;
    if (!window)
        return false;
    QQuickItem *focused = window->activeFocusItem();
    if (controlHasFocus(window)) {
        // A control of the page, or of a dialog over it, keeps its focus.
        if (scope->isAncestorOf(focused) || enclosingPopupItem(focused))
            return scope->isAncestorOf(focused);
    }
    QQuickItem *target = firstControl(scope);
    if (!target)
        return false;
    target->forceActiveFocus(Qt::TabFocusReason);
    ensureVisible(target);
    return true;
}

void DirectionalFocus::ensureVisible(QQuickItem *item)
{
    for (QQuickItem *flickable = VerticalScroller::enclosingFlickable(item); flickable;
         flickable = VerticalScroller::enclosingFlickable(flickable)) {
        auto *content = flickable->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        reveal(flickable, "contentX", flickable->width(), rect.left(), rect.right());
        reveal(flickable, "contentY", flickable->height(), rect.top(), rect.bottom());
    }
}

bool DirectionalFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_enabled || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto *item = qobject_cast<QQuickItem *>(watched);
    if (!item)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (item != m_item && isChoice(item))
        return choiceKey(item, event->type(), key);
    if (event->type() != QEvent::KeyPress)
        return false;
    if (item != m_item && isPopupItem(item) && key->key() == Qt::Key_Back) {
        // Qt Quick closes a popup on Escape alone; the remote's Back key means the same.
        QObject *popup = popupOf(item);
        if (!popup || !(popup->property("closePolicy").toInt() & kCloseOnEscape))
            return false;
        QMetaObject::invokeMethod(popup, popup->inherits("QQuickDialog") ? "reject" : "close");
        return true;
    }
    return arrowInGroup(item, key);
}

bool DirectionalFocus::arrowInGroup(QQuickItem *group, const QKeyEvent *key)
{
    const auto direction = directionForKey(key->key());
    if (!direction || !isPlain(key))
        return false;
    QQuickWindow *window = group->window();
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (!focused || (focused != group && !group->isAncestorOf(focused)))
        return false;
    if (!focused->activeFocusOnTab()) {
        // Focus rests on a page or a scope, where no arrow would lead anywhere: it starts
        // at the first control in reading order.
        QQuickItem *first = firstFocusable(focused);
        if (!first)
            first = firstFocusable(group);
        if (!first)
            return false;
        first->forceActiveFocus(Qt::TabFocusReason);
        ensureVisible(first);
        return true;
    }
    return moveFocus(focused, *direction);
}

bool DirectionalFocus::choiceKey(QQuickItem *choice, QEvent::Type type, const QKeyEvent *key)
{
    if (!choice->hasActiveFocus() || !tvModeOf(choice))
        return false;
    // The key that opened the list, repeats and release included: its release would
    // otherwise pick the entry the list opens on.
    if (m_openingKey != 0 && key->key() == m_openingKey) {
        if (type == QEvent::KeyRelease && !key->isAutoRepeat())
            m_openingKey = 0;
        return true;
    }
    // An open list has the keys: arrows move its highlight, select picks, Back closes.
    if (type != QEvent::KeyPress || choiceListOpen(choice) || !isPlain(key))
        return false;
    if (opensAChoice(key->key())) {
        QObject *list = choiceList(choice);
        if (!list || key->isAutoRepeat())
            return false;
        m_openingKey = key->key();
        QMetaObject::invokeMethod(list, "open");
        return true;
    }
    if (const auto direction = directionForKey(key->key())) {
        // A closed choice is passed over like a button; its value never changes here.
        moveFocus(choice, *direction);
        return true;
    }
    return false;
}
