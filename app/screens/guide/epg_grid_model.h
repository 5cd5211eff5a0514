#pragma once

#include "catalogue/channel_state.h"
#include "guide/epg_program.h"
#include "guide/recording_plan.h"
#include "guide/epg_title_search.h"
#include "screens/guide/epg_grid_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QTimeZone>
#include <QVariantMap>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class ChannelNotifier;
class Debouncer;
class Scheduler;

// What the guide screen reads of the programme guide; the guide service in the program.
class EpgGridGuide {
public:
    virtual ~EpgGridGuide() = default;
    virtual QCoro::Task<void> load(QStringList sources, bool force) = 0;
    virtual bool hasData() const = 0;
    // The local days the installed programmes start or end on.
    virtual QSet<QDate> coveredDays() const = 0;
    virtual QList<EpgProgram> programsForChannel(const QString &name, const std::optional<QString> &tvgId) const = 0;
    virtual QList<EpgTitleSearch::Hit> searchTitles(const QList<std::pair<QString, std::optional<QString>>> &channels,
                                                    const QString &query, int cap) const = 0;
};

// The channel column: one row per shown channel. Roles: name, number (text, "" without one),
// logo, archive (catch-up badge), tvgId ("" without one).
class EpgChannelsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the guide screen")
public:
    enum Role { NameRole = Qt::UserRole + 1, NumberRole, LogoRole, ArchiveRole, TvgIdRole };
    struct Row {
        QString name;
        QString number;
        QString logo;
        bool archive = false;
        QString tvgId;
    };
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// The programme row of one channel on the selected day: a view per programme that lies in
// the window of the current page (one viewport before it, two after). `empty` when the
// channel has no programme that day. Roles: title, time ("HH:mm - HH:mm"), blockLeft, blockWidth,
// current, past, bell, programme (index into the channel's programmes of the day), spare,
// label (the title and the time, the block's accessible name).
// A row lives as long as the view that shows it: a new day, a new load or another channel
// in the same view fill it again in place, so the views of its blocks are kept.
// The row never gives block views back: where a day or a page holds fewer blocks, the views
// left over stay after the shown ones as spares (hidden, keeping what they last showed, and
// `programme` -1), and the next day or page with more blocks shows them again, so a switch
// sets properties of views it has instead of making new ones.
class EpgRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the guide screen")
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(int channel READ channel NOTIFY channelChanged)
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        TimeRole,
        LeftRole,
        WidthRole,
        CurrentRole,
        PastRole,
        BellRole,
        ProgrammeRole,
        SpareRole,
        LabelRole
    };
    struct Block {
        int programme = 0;
        EpgGrid::Block geometry;
        bool current = false;
        bool past = false;
        bool bell = false;
    };
    explicit EpgRowModel(const QTimeZone &zone, QObject *parent = nullptr);
    // `programmes` are those touching `day`; the flags are taken at `nowMs`, the bell from
    // `hasReminder` of a future programme.
    EpgRowModel(int channel, QList<EpgProgram> programmes, const EpgGrid::Day &day, const QTimeZone &zone,
                qint64 nowMs, const std::function<bool(const EpgProgram &)> &hasReminder, QObject *parent = nullptr);

    // Shows `programmes` of `channel` in place of what the row held, within `window`: the
    // views of the blocks it held show the new ones (changed data), and only the surplus is
    // added or taken away at the end.
    void fill(int channel, QList<EpgProgram> programmes, const EpgGrid::Day &day, qint64 nowMs,
              const std::function<bool(const EpgProgram &)> &hasReminder, const EpgGrid::Window &window);

    bool empty() const { return m_programmes.isEmpty(); }
    int channel() const { return m_channel; }
    const QList<EpgProgram> &programmes() const { return m_programmes; }
    // Shows the blocks that lie in `window`; a window that holds the same blocks changes nothing.
    void setWindow(const EpgGrid::Window &window);
    QList<Block> shown() const;
    int shownCount() const { return int(m_shown.size()); }
    // Views kept hidden after the shown ones; rowCount() is shownCount() + spareCount().
    int spareCount() const { return int(m_spares.size()); }
    // The share of a current programme that has run at `nowMs` (whole minutes; 0 under one).
    Q_INVOKABLE double progressAt(int programme, double nowMs) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void emptyChanged();
    void channelChanged();

private:
    QList<Block> blocksOf(const QList<EpgProgram> &programmes, const EpgGrid::Day &day, qint64 nowMs,
                          const std::function<bool(const EpgProgram &)> &hasReminder) const;
    static QList<int> shownIn(const QList<Block> &blocks, const EpgGrid::Window &window);
    // What a view that turns spare keeps showing: its last block, title and time.
    struct Spare {
        Block block;
        QString title;
        QString time;
    };
    // The shown slots [from, to) as spares, taken before the data they show is replaced.
    QList<Spare> spareOf(int from, int to) const;
    QString timeOf(const EpgProgram &programme) const;
    // Shows `shown` (indexes into m_all) in place: the first slots show them, the slots
    // beyond become spares (`turned` holds what the formerly shown ones among them showed),
    // and rows are added only when the views run out.
    void place(QList<int> shown, QList<Spare> turned);

    int m_channel = -1;
    QList<EpgProgram> m_programmes;
    QList<Block> m_all; // drawn blocks, in programme order
    QList<int> m_shown; // indexes into m_all
    QList<Spare> m_spares; // the slots after the shown ones
    QTimeZone m_zone;
};

// Search results. Roles: title, line (channel, day, start and end), logo, live.
class EpgSearchResultsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the guide screen")
public:
    enum Role { TitleRole = Qt::UserRole + 1, LineRole, LogoRole, LiveRole };
    struct Row {
        QString title;
        QString line;
        QString logo;
        bool live = false;
    };
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// The programme guide screen: one row per shown live channel over the time axis of one
// selected day, the day chips, the information panel of the highlighted programme, and the
// search mode. Loads the guide sources of the active playlist once when it opens (again on
// refresh) and passes through the states loading → no sources → no data → no channels →
// grid. Times are read from the injected scheduler's clock and shown in the injected zone;
// the 60 s tick moves only the now line, its marker, current fills and the panel's time line.
class EpgGridModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString groupFilter READ groupFilter WRITE setGroupFilter NOTIFY groupFilterChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(QString title READ title NOTIFY groupFilterChanged)
    Q_PROPERTY(QVariantList days READ days NOTIFY daysChanged)
    Q_PROPERTY(int selectedDay READ selectedDayIndex NOTIFY selectedDayChanged)
    Q_PROPERTY(double dayWidth READ dayWidth NOTIFY marksChanged)
    Q_PROPERTY(QVariantList marks READ marks NOTIFY marksChanged)
    Q_PROPERTY(EpgChannelsModel *channels READ channelsModel CONSTANT)
    Q_PROPERTY(double nowX READ nowX NOTIFY nowChanged)
    Q_PROPERTY(QString nowText READ nowText NOTIFY nowChanged)
    Q_PROPERTY(double nowMs READ nowMsValue NOTIFY nowChanged)
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchChanged)
    Q_PROPERTY(int searchState READ searchState NOTIFY searchChanged)
    Q_PROPERTY(EpgSearchResultsModel *results READ resultsModel CONSTANT)
    Q_PROPERTY(QVariantMap details READ details NOTIFY detailsChanged)
    Q_PROPERTY(bool staleRows READ staleRows NOTIFY staleRowsChanged)

public:
    enum Status { Loading, NoSources, NoData, NoChannels, Grid };
    Q_ENUM(Status)
    enum SearchState { SearchPrompt, SearchResults, SearchNothing };
    Q_ENUM(SearchState)

    struct Dependencies {
        EpgGridGuide *guide = nullptr;
        Scheduler *scheduler = nullptr;
        QTimeZone zone = QTimeZone::systemTimeZone();
        ChannelNotifier *channels = nullptr;
        // The guide sources of the active playlist, read once per load.
        std::function<QStringList(const ChannelState &)> sources;
        // An Xtream account is signed in: channel cells show catch-up, and it may be replayed.
        std::function<bool()> isXtream;
        // Reads the catch-up archive map before the first load (Xtream only).
        std::function<QCoro::Task<void>()> ensureArchiveLoaded;
        // Catch-up days of a live stream id.
        std::function<int(const QString &streamId)> archiveDays;
        std::function<std::optional<QString>(const QString &url)> extractStreamId;
        std::function<bool(const QString &reminderId)> isReminderSet;
        // Opens the player over `channels` at `index`.
        std::function<void(QList<M3UChannel> channels, int index)> play;
        std::function<void(const QString &title, const QString &message)> showInfo;
        std::function<void(const QString &title, const QString &message)> showError;
        // Reminders: arm one (false when refused) and cancel one.
        std::function<QCoro::Task<bool>(QString channelName, QString id, qint64 startMs, QString title)> scheduleReminder;
        std::function<QCoro::Task<void>(QString id)> cancelReminder;
        // Stores a recording plan with the download service; absent while there is none, and
        // then recording is not offered.
        std::function<QCoro::Task<bool>(RecordingPlan plan)> scheduleRecording;
        // The catch-up address of a live stream for a start and a length (Xtream only). It
        // carries the account's credentials: it goes to the player and nowhere else.
        std::function<QString(const QString &streamId, qint64 startMs, int minutes)> timeshiftUrl;
    };

    explicit EpgGridModel(QObject *parent = nullptr); // from the engine's context
    EpgGridModel(Dependencies dependencies, QObject *parent = nullptr);
    ~EpgGridModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString groupFilter() const { return m_groupFilter; }
    void setGroupFilter(const QString &group);
    int status() const { return m_status; }
    bool loading() const { return m_status == Loading; }
    QString title() const;
    QVariantList days() const;
    int selectedDayIndex() const { return int(m_days.indexOf(m_selectedDay)); }
    QDate selectedDay() const { return m_selectedDay; }
    const QList<QDate> &dayDates() const { return m_days; }
    double dayWidth() const { return currentDay().width(); }
    QVariantList marks() const { return m_marks; }
    EpgChannelsModel *channelsModel() const { return m_channelsModel; }
    double nowX() const;
    QString nowText() const;
    qint64 nowMs() const { return m_nowMs; }
    double nowMsValue() const { return double(m_nowMs); }
    QVariantMap panel() const;
    bool searchOpen() const { return m_searchOpen; }
    QString searchQuery() const { return m_searchQuery; }
    int searchState() const;
    EpgSearchResultsModel *resultsModel() const { return m_results; }

    // The shown channels, in order.
    const std::vector<const M3UChannel *> &shownChannels() const { return m_channels; }
    int page() const { return m_page; }
    double viewportWidth() const { return m_viewportWidth; }
    std::optional<std::pair<int, EpgProgram>> focused() const;
    // A result holds its channel itself: the catalogue may publish another list while the
    // results are shown, and picking one finds the channel again where it now stands.
    struct SearchHit {
        int channel = 0; // its place when the search ran
        M3UChannel item;
        EpgProgram program;
    };
    const QList<SearchHit> &searchHits() const { return m_hits; }
    // The day label of a local date ("Today", "Tomorrow", "Yesterday", "Mon 5.01").
    QString dayLabel(const QDate &day) const;
    EpgGrid::Day currentDay() const { return EpgGrid::dayOf(m_selectedDay, m_deps.zone); }

    // Loads the guide sources; `force` downloads again.
    Q_INVOKABLE void reload(bool force = true);
    Q_INVOKABLE void selectDay(int index);
    Q_INVOKABLE void jumpToNow();
    // The rows' horizontal scroll and viewport width: keeps the page, which moves the rows'
    // windows when it changes.
    Q_INVOKABLE void setHorizontal(double offset, double viewportWidth);
    // The row model of channel `index` on the selected day: the one a view holds, else one
    // made for the asking (dropped on the next day, load or channel list).
    Q_INVOKABLE EpgRowModel *rowAt(int index);
    // A row for a view that shows channel `index`: it is kept filled for the selected day
    // until the view releases it. `moveRow` gives a held row another channel (a view reused
    // further down), in place.
    Q_INVOKABLE EpgRowModel *holdRow(int index);
    Q_INVOKABLE void moveRow(EpgRowModel *row, int index);
    // The rows' vertical scroll and height: rows out of sight are filled a frame later.
    Q_INVOKABLE void setVertical(double offset, double height);
    // Held rows out of sight that still show what they showed before a fill: the view
    // fills them after its next frames, `kStaleRowsPerFrame` after each, nearest first.
    bool staleRows() const { return !m_stale.isEmpty(); }
    static constexpr int kStaleRowsPerFrame = 2;
    Q_INVOKABLE void fillStaleRows();
    // A view put aside for reuse: its row is not filled again until it is moved.
    Q_INVOKABLE void parkRow(EpgRowModel *row);
    Q_INVOKABLE void releaseRow(EpgRowModel *row);
    const QList<EpgRowModel *> &heldRows() const { return m_held; }
    Q_INVOKABLE void focusProgramme(int channel, int programme);
    Q_INVOKABLE void focusChannel(int channel);
    Q_INVOKABLE void playChannel(int channel);
    Q_INVOKABLE void clearFocus();
    // The channel cell's guide-adjust button: asks the view for the adjustment dialog.
    Q_INVOKABLE void requestAdjustment(int channel);
    // A confirmed adjustment: the channel's programmes are read again and the highlight goes.
    Q_INVOKABLE void adjustmentSaved();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void activateResult(int index);

    // The details of a programme, with what it offers now: fixed while they are open.
    Q_INVOKABLE void openDetails(int channel, int programme);
    Q_INVOKABLE void closeDetails();
    Q_INVOKABLE void detailsPlay();
    Q_INVOKABLE void detailsWatchFromStart();
    Q_INVOKABLE void detailsToggleReminder();
    // Plans a recording of the programme (from now when it runs) up to `gib` GiB.
    Q_INVOKABLE void detailsRecord(int gib);
    QVariantMap details() const;
    // The plan the details' recording makes at `nowMs`.
    static RecordingPlan planFor(const M3UChannel &channel, const EpgProgram &program, qint64 nowMs, int gib);
    // The one-item list the catch-up plays.
    static M3UChannel catchUpItem(const M3UChannel &channel, const EpgProgram &program, const QString &url);

signals:
    void groupFilterChanged();
    void statusChanged();
    // The offered days (their dates or labels) changed.
    void daysChanged();
    void selectedDayChanged();
    // The time marks and the day's width changed (a day of another length).
    void marksChanged();
    // The held rows were filled again (a new day, a load, an adjustment, a reminder).
    void rowsChanged();
    void staleRowsChanged();
    void nowChanged();
    void panelChanged();
    void searchChanged();
    void detailsChanged();
    void adjustmentRequested(const QString &channelName, const QString &tvgId);
    // The view jumps the rows (and with them the header) to `offset`.
    void scrollToX(double offset);
    // The view jumps the rows (and the channel column) to `offset`.
    void scrollToY(double offset);

private:
    void attach();
    QCoro::Task<void> load(bool force);
    void updateStatus();
    void setFocus(int channel, const EpgProgram &program);
    void refreshChannels(bool force = false);
    void computeDays();
    void seedFocus();
    void scrollToNow();
    // Fills every held row again for the selected day, in place; drops the rows made for
    // the asking.
    void refillRows();
    void fillRow(EpgRowModel *row, int index);
    void dropLooseRows();
    // Selects `day`: the marks when the day is of another length, the held rows in place.
    void showDay(const QDate &day);
    void updateMarks();
    void tick();
    QList<EpgProgram> visiblePrograms(const M3UChannel &channel);
    // All the programmes of a channel, across the days, as the guide gives them: kept for the
    // channels of the rows filled last, so a day switch filters them again instead of reading
    // every day of each row's channel from the guide once more.
    const QList<EpgProgram> &channelProgrammes(const QString &key, const M3UChannel &channel);
    // Forgets the programmes read (a load, other channels, an adjustment).
    void forgetProgrammes();
    void runSearch(const QString &query);
    // The place of `channel` among the shown channels (`hint` first), -1 when it is not shown.
    int placeOf(const M3UChannel &channel, int hint) const;
    QString timeText(qint64 ms) const;
    int archiveDaysOf(const M3UChannel &channel);
    std::optional<QString> streamIdOf(const M3UChannel &channel);
    QString reminderIdOf(const M3UChannel &channel, const EpgProgram &program) const;
    QDate today() const { return EpgGrid::localDate(m_nowMs, m_deps.zone); }
    qint64 clockMs() const;

    Dependencies m_deps;
    bool m_fromContext = false;
    QString m_groupFilter;
    Status m_status = Loading;
    bool m_loading = true;
    bool m_hasSources = true;
    bool m_hasData = false;
    QList<QDate> m_days;
    QDate m_selectedDay;
    qint64 m_nowMs = 0;
    quint64 m_tickTimer = 0;
    quint64 m_session = 0; // a newer load or the screen's end makes an older load's steps moot

    ChannelState m_state;
    ChannelState m_kept; // the state the shown channels point into
    std::shared_ptr<EpgGridGuide> m_ownedGuide;
    std::vector<const M3UChannel *> m_channels;
    // The filter memo: the catalogue list, the group and the hidden groups it was made from.
    const void *m_memoList = nullptr;
    std::optional<QString> m_memoGroup;
    QSet<QString> m_memoHidden;
    bool m_memoValid = false;

    QHash<QString, std::optional<QString>> m_streamIds;
    // The selected day's programmes of the channels whose programmes are kept (below).
    QHash<QString, QList<EpgProgram>> m_visible;
    QDate m_visibleDay;
    static constexpr int kKeptChannelLists = 96;
    QHash<QString, QList<EpgProgram>> m_channelProgrammes;
    QList<QString> m_channelProgrammesOrder; // oldest first
    QList<EpgRowModel *> m_held;         // rows views hold
    QSet<EpgRowModel *> m_parked;        // held by views put aside for reuse
    QSet<EpgRowModel *> m_stale;         // held, out of sight, not yet filled
    int m_firstInSight = 0;
    int m_lastInSight = std::numeric_limits<int>::max(); // all, until the view tells
    bool inSight(int index) const { return index >= m_firstInSight && index <= m_lastInSight; }
    void setStale(EpgRowModel *row, bool stale);
    QHash<int, EpgRowModel *> m_loose;   // rows made for the asking
    QVariantList m_marks;
    double m_marksWidth = -1;
    int m_page = 0;
    double m_viewportWidth = 1200;

    struct Focus {
        M3UChannel channel;
        int channelIndex = -1;
        EpgProgram program;
    };
    std::optional<Focus> m_focus;

    struct Details {
        M3UChannel channel;
        int channelIndex = -1;
        EpgProgram program;
        EpgGrid::Offer offer;
        QString reminderId;
    };
    std::optional<Details> m_details;
    QCoro::Task<void> toggleReminder(Details details);
    QCoro::Task<void> record(Details details, int gib);

    bool m_searchOpen = false;
    QString m_searchQuery;
    QList<SearchHit> m_hits;
    std::unique_ptr<Debouncer> m_debounce;

    EpgChannelsModel *m_channelsModel = nullptr;
    EpgSearchResultsModel *m_results = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
