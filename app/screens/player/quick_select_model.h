#pragma once

#include "playback/quick_select.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class PlayerSession;

// The quick-select panel over the player: opening and closing (it stays laid out until 350 ms
// after closing, so a quick reopen slides back without a gap), the live categories prepared
// at each opening, the active category, TV mode's focus-selects-after-150-ms, and choosing a
// row. Timers run on the session's scheduler.
class QuickSelectModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player page")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed FINAL)
    Q_PROPERTY(bool hidden READ isHidden NOTIFY changed FINAL)
    Q_PROPERTY(bool categoryMode READ categoryMode NOTIFY changed FINAL)
    // [{name, count, active}]
    Q_PROPERTY(QVariantList categories READ categoryRows NOTIFY changed FINAL)
    Q_PROPERTY(QString activeCategory READ activeCategory NOTIFY changed FINAL)
    Q_PROPERTY(int currentIndexInList READ currentIndexInList NOTIFY changed FINAL)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed FINAL)

public:
    static constexpr qint64 kHideAfterCloseMs = 350;
    static constexpr qint64 kTvFocusSelectMs = 150;

    // The categories of the current catalogue for the session's list and the playing URL.
    using Prepare = std::function<QuickSelect::Categories(const QList<M3UChannel> &session, const QString &playingUrl)>;

    QuickSelectModel(PlayerSession &session, Prepare prepare, bool tvMode, QObject *parent = nullptr);
    ~QuickSelectModel() override;

    bool isOpen() const { return m_open; }
    bool isHidden() const { return m_hidden; }
    bool categoryMode() const;
    QVariantList categoryRows() const;
    QString activeCategory() const;
    int currentIndexInList() const;
    int visibleCount() const { return int(visibleList().size()); }
    // The channels the item list shows: the active category's, else the session's own list.
    QList<M3UChannel> visibleList() const;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void openPanel();
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void chooseCategory(const QString &name);
    // TV mode: a category row got or lost the focus.
    Q_INVOKABLE void categoryFocused(const QString &name);
    Q_INVOKABLE void categoryFocusLeft();
    // Row `index` of the item list was chosen.
    Q_INVOKABLE void chooseRow(int index);

signals:
    void changed();
    // The item list should put row `index` in its middle (-1: the top).
    void scrollToRowRequested(int index);

private:
    void cancel(quint64 &timer);

    QPointer<PlayerSession> m_session;
    Prepare m_prepare;
    bool m_tvMode = false;
    bool m_open = false;
    bool m_hidden = true;
    QuickSelect::Categories m_categories;
    quint64 m_closeTimer = 0;
    quint64 m_focusTimer = 0;
};
