#pragma once

#include "catalogue/channel_state.h"
#include "metadata/tmdb_models.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class RouteObserver;
class Scheduler;
class TmdbService;

// The hero slider's state: the featured titles, the page shown, the artwork of a page, the
// lazy TMDB match of the shown and the next page, the 8 s advance (on the scheduler, and only
// while the slider is visible, its window active and its page uncovered) and the arrow keys
// (one page per press: a held key does not race through the pages).
class HeroSliderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home tab makes its slider")
    Q_MOC_INCLUDE("ui/route_observer.h")
    Q_MOC_INCLUDE(<QQuickItem>)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(int revision READ revision NOTIFY itemsChanged)
    // The picture decoded ahead of its page (the view holds it at the page's own decode
    // width, so the page finds it decoded); empty when there is none.
    Q_PROPERTY(QString aheadImage READ aheadImage NOTIFY aheadImageChanged)

public:
    static constexpr qint64 kAdvanceMs = 8'000;

    using Match = std::function<QCoro::Task<std::optional<TmdbContent>>(QString name, QString type)>;
    using Store = std::function<void(const QString &key, const TmdbContent &record)>;
    using Precache = std::function<void(const QString &url, int width)>;

    struct Dependencies {
        Scheduler *scheduler = nullptr; // required
        TmdbService *tmdb = nullptr;    // image addresses; none: the title's own picture
        Match match;                    // none: nothing is matched
        Store store;                    // ChannelNotifier::updateTmdbData
        Precache precache;              // decodes a picture ahead at a width; none: nothing
    };

    explicit HeroSliderModel(Dependencies dependencies, QObject *parent = nullptr);
    ~HeroSliderModel() override;

    // The titles and the catalogue's records; the index goes back to 0 when the list shrank
    // below it.
    void setItems(std::vector<CatalogItem> items, TmdbMap records, std::shared_ptr<const void> owner = {});
    int count() const { return int(m_items.size()); }
    int index() const { return m_index; }
    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tv) { m_tvMode = tv; }
    void setLandscape(bool landscape) { m_landscape = landscape; }

    // The item key of a title (a movie's item key, a series' id, else its name).
    static QString keyOf(const CatalogItem &item);
    // The artwork of a page: landscape, the backdrop (w1280) else the poster else the own
    // picture; portrait, the textless poster (w780), else the poster, else the backdrop,
    // else the own picture. None out of range.
    std::optional<QString> backgroundUrl(int page) const;
    // The decode width the page and its ahead-of-time decode share.
    int decodeWidth() const { return m_tvMode ? 854 : 1280; }

    // The first frame: match and decode pages 0 and 1.
    Q_INVOKABLE void firstFrame();
    // A page change by swipe, key or timer.
    Q_INVOKABLE void setIndex(int page);
    // What a page shows: its picture (a cached picture address), its name, its tagline (else
    // its overview); empty out of range.
    Q_INVOKABLE QString imageAt(int page) const;
    Q_INVOKABLE QString titleAt(int page) const;
    Q_INVOKABLE QString taglineAt(int page) const;
    // A page's title logos (TMDB image maps) and the record's original language, which the
    // page shows instead of its name; empty without a record or logos (the name shows).
    Q_INVOKABLE QVariantList logosAt(int page) const;
    Q_INVOKABLE QString originalLanguageAt(int page) const;
    // The slider activated: the shown page's title opens.
    Q_INVOKABLE void activate() { emit openRequested(m_index); }
    int revision() const { return m_revision; }
    // Matches a page's title when its record has no logos; one match per key at a time.
    void ensureEnriched(int page);
    bool isEnriching(const QString &key) const { return m_enriching.contains(key); }

    // Left and right: one page, none past the ends; a repeated press is taken and ignored.
    // True when the key was taken.
    Q_INVOKABLE bool arrowPressed(bool right, bool autoRepeat);

    // Whether the slider can be seen: shown, its window active, its page not covered. The
    // advance timer runs only while all three hold.
    Q_INVOKABLE void setShown(bool shown);
    Q_INVOKABLE void setWindowActive(bool active);
    Q_INVOKABLE void setCovered(bool covered);
    // Follows the navigator's pages: the slider is covered while another page lies over the
    // page that holds `view` (the slider's own item).
    Q_INVOKABLE void followRoutes(RouteObserver *routes, QQuickItem *view);
    QString aheadImage() const { return m_aheadImage; }
    const std::vector<CatalogItem> &items() const { return m_items; }
    bool timerRunning() const { return m_timer != 0; }

signals:
    void itemsChanged();
    void indexChanged();
    void openRequested(int page);
    void aheadImageChanged();

private:
    void syncTimer();
    void tick();
    void precache(int page, bool holdAhead = true);
    // The TMDB record of a page's title; null out of range or without one.
    const TmdbContent *recordAt(int page) const;
    QCoro::Task<void> enrich(QString key, QString name, QString type);

    Dependencies m_deps;
    std::vector<CatalogItem> m_items;
    TmdbMap m_records;
    std::shared_ptr<const void> m_owner;
    int m_index = 0;
    int m_revision = 0;
    bool m_tvMode = false;
    bool m_landscape = true;
    bool m_shown = false;
    bool m_windowActive = true;
    bool m_covered = false;
    quint64 m_timer = 0;
    QString m_aheadImage;
    QMetaObject::Connection m_pushed, m_popped;
    QSet<QString> m_enriching;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
