#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class Clock;
class Scheduler;

// The view-model of `TvTopNav`, the dashboard's navigation bar in TV mode: a profile
// button with a greeting, six tab pills, a search and a settings button, walked with
// the arrow keys. Left and right move along the bar without wrapping; resting on a pill
// for 200 ms switches to its tab; arrow up is absorbed; every other key goes on to
// ordinary focus traversal and activation.
//
// The view reports which of its nine items has focus (`focusIndex`: 0 the profile
// button, 1 to 6 the pills, 7 search, 8 settings, -1 none) and moves focus where
// `focusRequested` asks.
class TvTopNavModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(int focusIndex READ focusIndex WRITE setFocusIndex NOTIFY focusIndexChanged)
    Q_PROPERTY(QStringList tabIds READ tabIds CONSTANT)
    // The texts follow the interface language; the greeting's time of day is chosen
    // once, when the bar is built.
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY textsChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY textsChanged)
    Q_PROPERTY(QString searchLabel READ searchLabel NOTIFY textsChanged)
    Q_PROPERTY(QString settingsLabel READ settingsLabel NOTIFY textsChanged)

public:
    enum class Greeting { Night, Morning, Afternoon, Evening };
    Q_ENUM(Greeting)

    explicit TvTopNavModel(QObject *parent = nullptr);
    TvTopNavModel(const Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~TvTopNavModel() override;

    QString currentTab() const { return m_currentTab; }
    void setCurrentTab(const QString &tab);
    int focusIndex() const { return m_focusIndex; }
    void setFocusIndex(int index);

    static QStringList tabIds();
    static QStringList tabLabels();
    QString greeting() const;
    Greeting greetingKind() const { return m_greeting; }
    static QString searchLabel();
    static QString settingsLabel();

    // The key press (or auto-repeat) of whichever bar item has focus; true when the bar
    // handled it.
    Q_INVOKABLE bool handleNavKey(int key);
    // Select or click: a pill switches at once, even to the current tab.
    Q_INVOKABLE void activate(int index);
    // Asks for focus on the current tab's pill, else on the first pill.
    Q_INVOKABLE void focusSelected();
    Q_INVOKABLE static bool isPillIndex(int index);
    Q_INVOKABLE static int pillIndexOf(const QString &tabId);
    Q_INVOKABLE static QString labelFor(const QString &tabId);
    Q_INVOKABLE static QString iconFor(const QString &tabId);
    Q_INVOKABLE static bool iconOnly(const QString &tabId);

    static Greeting greetingFor(int hour);

    static constexpr int kItemCount = 9;
    static constexpr int kRestToSwitchMs = 200;

signals:
    void currentTabChanged();
    void focusIndexChanged();
    void textsChanged();
    void focusRequested(int index);
    void tabSelected(const QString &tabId);
    void searchRequested();
    void profileRequested();
    void settingsRequested();

private:
    void cancelPendingSwitch();

    Scheduler &m_scheduler;
    QString m_currentTab;
    Greeting m_greeting;
    quint64 m_tabTimer = 0;
    int m_focusIndex = -1;
};
