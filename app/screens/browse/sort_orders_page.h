#pragma once

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
class Box;
class ProfileNotifier;

// What the sort and show/hide pages take from the application besides their own lists: the
// profile, the box of saved orders once open, a catalogue refresh after saving (not
// awaited), the success toast and the way back.
struct SortOrdersPageHooks {
    ProfileNotifier *profile = nullptr;
    std::function<Box *()> sortOrders;
    std::function<void()> refresh;
    std::function<void(const QString &title, const QString &message)> showSuccess;
    std::function<void()> close;
};

// What the sort and show/hide pages share: the category names and the kind word handed
// over, the hooks, and saving. A page made by QML takes its hooks from the application's
// context and opens the box of saved orders in the background, loading again once it is
// open; without a context it loads at once. A save runs one write at a time, with `saving`
// on while it runs; after it the catalogue refresh, the success toast and the way back. A
// failed write says nothing and keeps the page open with the user's choices, to try again.
class SortOrdersPage : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    QML_UNCREATABLE("a sort-orders page is a reorder or a show/hide page")
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories)
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(int count READ count NOTIFY loaded)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    ~SortOrdersPage() override;

    void classBegin() override {}
    void componentComplete() override;

    const QStringList &categories() const { return m_categories; }
    virtual void setCategories(const QStringList &names) { m_categories = names; }
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    int count() const { return rowCount(); }
    bool saving() const { return m_saving; }

    // Builds the rows from what was handed over and the saved choices.
    virtual void load() = 0;

signals:
    void loaded();
    void savingChanged();

protected:
    // `logPrefix` names the page in failure lines. Without hooks the page takes them from
    // the application's context.
    SortOrdersPage(const QString &logPrefix, QObject *parent);
    SortOrdersPage(SortOrdersPageHooks hooks, const QString &logPrefix, QObject *parent);

    // The page's own services of the application's context, taken before the hooks.
    virtual void takeContext(AppContext &) {}
    // The box of saved orders; none until it is open.
    Box *sortOrders() const;
    QString profileId() const;
    const QString &logPrefix() const { return m_logPrefix; }
    // Writes the page's choices with `write` and, once written, refreshes the catalogue,
    // shows `successMessage` and goes back. Nothing while the box is not open or a write runs.
    QCoro::Task<void> saveWith(std::function<QCoro::Task<void>(Box &box)> write, QString successMessage);

private:
    void fromContext(AppContext &context);

    SortOrdersPageHooks m_hooks;
    QString m_logPrefix;
    bool m_fromContext = false;
    QStringList m_categories;
    QString m_type;
    bool m_saving = false;
    std::shared_ptr<Box> m_box;
};
