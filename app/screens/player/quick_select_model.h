#pragma once

#include "playback/quick_select.h"
#include "screens/player/quick_select_lists.h"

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
    // The two columns as list models with fixed row heights (44; 76, 90 and 36).
    Q_PROPERTY(QuickSelectCategoryList *categoryList READ categoryList CONSTANT FINAL)
    Q_PROPERTY(QuickSelectRowList *rowList READ rowList CONSTANT FINAL)
    // The header: "Channels" or "Episodes", and a non-live item's group below it.
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    // The season chips of an episode list (none below two seasons) and the playing one's.
    Q_PROPERTY(QList<int> seasons READ seasons NOTIFY changed FINAL)
    Q_PROPERTY(int currentSeason READ currentSeason NOTIFY changed FINAL)
    // The row of the item list holding the focus first: the playing one, else the first.
    Q_PROPERTY(int focusRow READ focusRow NOTIFY changed FINAL)
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT FINAL)

public:
    static constexpr qint64 kHideAfterCloseMs = 350;
    static constexpr qint64 kTvFocusSelectMs = 150;

    // The categories of the current catalogue for the session's list and the playing URL.
    using Prepare = std::function<QuickSelect::Categories(const QList<M3UChannel> &session, const QString &playingUrl)>;

    QuickSelectModel(PlayerSession &session, Prepare prepare, bool tvMode, QObject *parent = nullptr);
    // The catalogue's number of a live channel for the rows (0: none); set before opening.
    void setNumbering(std::function<int(const M3UChannel &)> numberOf);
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

    QuickSelectCategoryList *categoryList() const { return m_categoryList; }
    QuickSelectRowList *rowList() const { return m_rowList; }
    QString title() const;
    QString subtitle() const;
    QList<int> seasons() const;
    int currentSeason() const;
    int focusRow() const;
    bool tvMode() const { return m_tvMode; }

    // The panel's width in a window `windowWidth` wide.
    Q_INVOKABLE double panelWidth(double windowWidth) const;
    // The scroll offset that centres the row of item `itemIndex` in a list `visibleHeight`
    // high, and the one that brings `season`'s header to the top; the view clamps both.
    Q_INVOKABLE double offsetFor(int itemIndex, double visibleHeight) const;
    Q_INVOKABLE double seasonOffset(int season) const;
    // The index of the active category in the column; -1: none.
    // The next row of the item list from `row` in direction `delta` that is not a season
    // header; -1: none.
    Q_INVOKABLE int rowAfter(int row, int delta) const;
    Q_INVOKABLE int activeCategoryRow() const { return categoryMode() ? m_categories.active : -1; }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void openPanel();
    // Lays the closed panel out off the screen with the rows of an opening, for as long as a
    // closing panel stays laid out, without opening it: the rows' objects, their glyphs and
    // the renderer's materials are made then, not in the frame of the first opening. Does
    // nothing while the panel is laid out.
    void prepareAhead();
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
    // The live categories of an opening, from the current catalogue.
    void prepareCategories();
    // Hides the closed panel 350 ms from now.
    void hideLater();
    // Hands the current state to the two list models.
    void refreshLists();
    // Orders the shown category's channels when that is left to the panel.
    void orderShownCategory();

    QPointer<PlayerSession> m_session;
    Prepare m_prepare;
    bool m_tvMode = false;
    bool m_open = false;
    bool m_hidden = true;
    QuickSelect::Categories m_categories;
    std::vector<bool> m_ordered; // per category: its channels are in their saved order
    quint64 m_closeTimer = 0;
    quint64 m_focusTimer = 0;
    QuickSelectCategoryList *m_categoryList = nullptr;
    QuickSelectRowList *m_rowList = nullptr;
    std::function<int(const M3UChannel &)> m_numberOf;
};
