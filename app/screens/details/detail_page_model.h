#pragma once

#include "catalogue/channel_action_helper.h"
#include "playback/downloads/download_item.h"
#include "screens/details/detail_downloads.h"
#include "screens/details/detail_engine.h"
#include "ui/catalog_ref.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class CoreContext;
class Scheduler;
class SimilarTitles;

// What the movie and the series detail pages share, over their loading engine: the layout
// (lean-back in TV mode or from 900 px of width, else the scrolling page), the texts and
// pictures of the header, the rating and quality labels, the facts of the lean-back shell,
// the sources with their card, pill and picker, the favourite toggle and leaving (which
// waits at most 2 s for the cloud push, once however often back is pressed). The page's
// item comes in the tabs' value type; a page made by QML takes its services from the
// application's context. Every text it hands out from outside is plain text.
class DetailPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    QML_UNCREATABLE("a detail page is a movie or a series page")
    Q_PROPERTY(CatalogRef item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY layoutChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
    Q_PROPERTY(double heroHeight READ heroHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool leanBack READ leanBack NOTIFY layoutChanged)
    Q_PROPERTY(bool wideActions READ wideActions NOTIFY layoutChanged)
    Q_PROPERTY(bool heroWide READ heroWide NOTIFY layoutChanged)
    Q_PROPERTY(QString heroUrl READ heroUrl NOTIFY imagesChanged)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY imagesChanged)
    Q_PROPERTY(QVariantList logos READ logos NOTIFY changed)
    Q_PROPERTY(QString originalLanguage READ originalLanguage NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString directorLine READ directorLine NOTIFY changed)
    Q_PROPERTY(QString castLine READ castLine NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
    Q_PROPERTY(double rating READ rating NOTIFY changed)
    Q_PROPERTY(QString badgeValue READ badgeValue NOTIFY changed)
    Q_PROPERTY(QString badgeLabel READ badgeLabel NOTIFY changed)
    Q_PROPERTY(QStringList qualities READ qualities NOTIFY changed)
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool isLeaving READ isLeaving NOTIFY leavingChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY changed)
    Q_PROPERTY(QString sourcesLabel READ sourcesLabel NOTIFY changed)
    Q_PROPERTY(QString sourceQuality READ sourceQuality NOTIFY changed)
    Q_PROPERTY(bool sourceIs3D READ sourceIs3D NOTIFY changed)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY changed)
    Q_PROPERTY(QString sourceGroup READ sourceGroup NOTIFY changed)
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions NOTIFY changed)
    Q_PROPERTY(QVariantList trailers READ trailers NOTIFY changed)
    Q_PROPERTY(QVariantList castMembers READ castMembers NOTIFY changed)
    Q_PROPERTY(QVariantList similarTitles READ similarTitles NOTIFY changed)
    Q_PROPERTY(bool similarAreSeries READ similarAreSeries NOTIFY itemChanged)
    Q_PROPERTY(DownloadDialogModel *downloadDialog READ downloadDialog CONSTANT)

public:
    static constexpr qint64 kLeavePushLimitMs = 2000;
    static constexpr double kHeroWideWidth = 700;

    struct Dependencies {
        DetailEngine::Dependencies engine;
        // Open boxes; none: the toggle, the progress or the play label read nothing.
        std::shared_ptr<Box> favorites;
        std::shared_ptr<Box> history;
        std::shared_ptr<Box> durations;
        std::shared_ptr<Box> historyMeta; // none: watched marks keep no record of the episode
        std::shared_ptr<Box> historyTs;   // none: watched marks keep no time
        Scheduler *scheduler = nullptr; // the 2 s limit of the push on leaving
        std::function<QCoro::Task<void>()> pushToCloud; // none: leaving pops at once
        // Opens the player page with its properties; false when it was refused.
        std::function<bool(const QVariantMap &properties)> openPlayer;
        // The best picture of a record for a kind ("poster" or "backdrop"), else `fallback`.
        std::function<QString(const std::optional<TmdbContent> &record, const QString &fallback,
                              const QString &preferredType)>
            bestImage;
        // A calendar date ("2014-11-05") in the interface language's short form.
        std::function<QString(const QString &isoDate)> shortDate;
        // The download service as the pages start downloads through it; none: no downloads.
        std::function<void(const QString &id, const QString &name, const QString &url, const QString &logo)>
            startDownload;
        // The size of a download in bytes, none when unknown.
        std::function<QCoro::Task<std::optional<qint64>>(QString url)> contentLength;
        std::function<void(const QString &title, const QString &message)> showSuccess;
        // Pauses the running download `id`; none: the buttons cannot pause.
        std::function<void(const QString &id)> pauseDownload;
        // Opens an address outside the application (a trailer); false when refused.
        std::function<bool(const QUrl &url)> openUrl;
        // An episode's thumbnail without a still of its own: the record's backdrop at w300
        // (else its poster at w500), else `fallback`.
        std::function<QString(const std::optional<TmdbContent> &record, const QString &fallback)> episodeBackdrop;
        // TMDB is configured, so a cast card can open the person's page; without it the
        // page has no cast row.
        bool people = false;
    };

    ~DetailPageModel() override;

    void classBegin() override {}
    void componentComplete() override;

    CatalogRef item() const { return m_item; }
    void setItem(const CatalogRef &item);
    bool ready() const { return m_engine != nullptr; }
    DetailEngine *engine() const { return m_engine; }
    QString title() const;

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tv);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    double windowHeight() const { return m_height; }
    void setWindowHeight(double height);
    // The scrolling layout's expanded header: half the height within 300..480 px on a wide
    // window, else 0.38 of it for the cover class and 0.55 for the others.
    double heroHeight() const;
    bool leanBack() const;
    bool wideActions() const { return leanBack(); }
    bool heroWide() const { return m_width > kHeroWideWidth; }

    QString heroUrl() const;
    QString backdropUrl() const;
    QVariantList logos() const;
    QString originalLanguage() const;
    QString description() const;
    QString directorLine() const;
    QString castLine() const;
    // The first genre, the release year and the title's length, those known.
    QString summaryLine() const;
    double rating() const;
    QString badgeValue() const;
    QString badgeLabel() const;
    QStringList qualities() const;
    virtual QVariantList facts() const = 0;
    virtual bool loading() const = 0;
    bool isLeaving() const;
    bool favorite() const;

    virtual int sourceCount() const = 0;
    QString sourcesLabel() const;
    // The active source's card and pill.
    QString sourceQuality() const;
    bool sourceIs3D() const;
    QString sourceName() const;
    QString sourceGroup() const;
    // The picker's rows: {quality, is3D, name, group, selected}.
    QVariantList sourceOptions() const;

    // The loading sequence, once; the page calls it after its first frame.
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleFavorite();
    // The record's YouTube trailers whose keys are safe: {name, thumb}.
    QVariantList trailers() const;
    // Opens the trailer at `index` of `trailers` outside the application.
    Q_INVOKABLE bool openTrailer(int index) const;
    // The record's cast in TMDB order: {personId, name, character, photo}; the photo is the
    // profile picture at w185 ("" without a safe profile path). Empty without TMDB.
    QVariantList castMembers() const;
    // Pushes the person page of the cast member at `index` over this page.
    Q_INVOKABLE void openCast(int index);
    // The similar titles found in the library: {tmdbId, title, content (the record, for the
    // poster), fallback (the matched item's logo), matched}.
    QVariantList similarTitles() const;
    bool similarAreSeries() const;
    // Replaces this page by the detail page of the library item matched to the similar
    // title at `index`; a title without a library item does nothing. False then.
    Q_INVOKABLE bool openSimilar(int index);
    Q_INVOKABLE virtual void play() = 0;
    // The source picker's choice (the option's index).
    Q_INVOKABLE virtual void chooseSource(int index) = 0;
    // A back request (the back button, the back key, a pop of the page).
    Q_INVOKABLE void back();
    // The page is gone: nothing more happens on its behalf.
    Q_INVOKABLE void close();

    // The download service's published items, which the pages' download buttons follow (a
    // page made from the context follows the service by itself).
    void setDownloadItems(const QList<DownloadItem> &items);
    // The item of `id` in that list; null when it has none.
    const DownloadItem *downloadItem(const QString &id) const;
    // The one dialog the download flows ask through.
    DownloadDialogModel *downloadDialog() const { return m_downloadDialog; }

    // Leaving, awaitable: ignored while already leaving; else the cloud push for at most
    // 2 s, then, while the page is still shown, `popRequested`.
    QCoro::Task<void> leave();

signals:
    void itemChanged();
    void layoutChanged();
    void imagesChanged();
    void changed();
    void leavingChanged();
    void favoriteChanged();
    // The download service's items changed: the download buttons redraw.
    void downloadsChanged();
    void popRequested();
    // Another page replaces this one (a series' other source).
    void replaceRequested(const QString &page, const QVariantMap &properties);
    // A page opens over this one (a cast member's person page).
    void pushRequested(const QString &page, const QVariantMap &properties);

protected:
    explicit DetailPageModel(QObject *parent);
    DetailPageModel(Dependencies dependencies, QObject *parent);

    // The engine for the page's item, or none when the item is not of the page's kind.
    virtual DetailEngine *makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item) = 0;
    // The favourite as the action sheet stores it.
    virtual ChannelActionHelper::Item favoriteItem() const = 0;
    // The title's length in the summary line: a movie's running time, a series' seasons.
    virtual std::optional<QString> summaryLength() const = 0;
    // One source as the card, the pill and the picker show it.
    struct SourceEntry {
        QString name;
        QString group;
        QString quality; // "" while unknown
        bool selected = false;
    };
    // The source the page plays or shows, and the title's sources for the picker.
    virtual SourceEntry activeSourceEntry() const = 0;
    virtual QList<SourceEntry> sourceEntries() const = 0;
    const Dependencies &dependencies() const { return m_deps; }
    const DetailState &state() const { return m_engine->state(); }
    QString profileId() const;
    // A box entry in milliseconds; 0 when absent or not a number.
    static qint64 msIn(const std::shared_ptr<Box> &box, const QString &key);
    // One row of a page's facts card: an icon glyph and its text.
    static QVariantMap fact(const QString &icon, const QString &text);
    // Makes the engine for `item` (a page made without the value type).
    void buildFrom(const CatalogItem &item);
    // Called once the engine exists.
    virtual void engineReady() {}
    // The facts both pages show, each added only when it has a text: the date (the record's
    // `recordDate` in the short form, else the first four characters of the release date),
    // the genres (first three non-empty names) and, from two sources on, the sources count.
    void addDateFact(QVariantList &facts, const std::optional<QString> &recordDate) const;
    void addGenresFact(QVariantList &facts) const;
    void addSourcesFact(QVariantList &facts) const;
    // The logo of the opened item: the pictures' fallback.
    virtual QString itemLogo() const = 0;
    void openPlayer(const QVariantMap &properties) const;
    // A download button of the item `id` was activated: pauses it while it runs, starts its
    // stored item again while it waits or is paused, and does nothing once it completed.
    // True when there is no item to act on (none, or a failed one): the page asks for a
    // new download.
    bool tapDownloadButton(const QString &id);
    // The download questions through the page's dialog, with the page's size look-up; the
    // chosen source, none when declined or when the page closed meanwhile.
    QCoro::Task<std::optional<M3UChannel>> askDownloadSource(DetailDownloads::Questions questions);
    // The record's poster (w780), backdrop (w1280) and, when asked, first logo (w500) into
    // the image cache, so a download shows offline; failures are dropped.
    void prefetchArtwork(const TmdbContent &record, bool withLogo) const;

private:
    void build();
    void fromContext();
    void watchBoxes();
    static QCoro::Task<void> followDownloads(QPointer<DetailPageModel> self, CoreContext *core);

    Dependencies m_deps;
    std::shared_ptr<SimilarTitles> m_similar; // the page's own, when made from the context
    bool m_fromContext = false;
    bool m_completed = false;
    bool m_startRequested = false;
    CatalogRef m_item;
    DetailEngine *m_engine = nullptr;
    bool m_tvMode = false;
    double m_width = 1280;
    double m_height = 720;
    bool m_leaving = false;
    bool m_closed = false;
    QHash<QString, DownloadItem> m_downloads; // the service's items by id
    DownloadDialogModel *m_downloadDialog = new DownloadDialogModel(this);
};
