#pragma once

#include "catalogue/channel_state.h"
#include "metadata/person_details.h"

#include <QAbstractListModel>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class ChannelNotifier;
class PersonService;
class TitleIndex;
class TitleIndexKeeper;

// Finds a person's TMDB credits in one catalogue snapshot, through five tables built once
// from the snapshot and its title index: movies by item key, series by identity (`seriesId`,
// else the name), library items by TMDB id (one table for movies, one for series: TMDB's
// movie and series ids coincide), movies and series by folded name (the title index's
// cleaned key). Pure and immutable once built: it may be built in a worker.
class ActorLibrary {
public:
    // `index` must be the title index of exactly these lists.
    static ActorLibrary build(ChannelList channels, SeriesList series, TmdbMap tmdb,
                              std::shared_ptr<const TitleIndex> index);

    struct Found {
        bool series = false;
        int position = -1; // in `allChannels` or `allSeries`
    };
    // A credit's library item: by its TMDB id when an item of the credit's kind has a record
    // with that id (ids of 0 or less never match), else by its folded title (more than two
    // characters) when the years do not differ; none otherwise.
    std::optional<Found> find(const PersonCredit &credit) const;

    struct Credit {
        PersonCredit credit;
        int position = -1;
    };
    // The credits of `credits` found in the library, in their order; an item may appear twice.
    QList<Credit> libraryCredits(const QList<PersonCredit> &credits) const;

    const ChannelList &channels() const { return m_channels; }
    const SeriesList &series() const { return m_series; }

    // The sizes of the five tables, in the order above.
    QList<qsizetype> tableSizes() const;

private:
    ChannelList m_channels;
    SeriesList m_series;
    std::shared_ptr<const TitleIndex> m_index; // holds the bytes the name tables point into
    QHash<QString, int> m_movieByKey;
    QHash<QString, int> m_seriesByIdentity;
    QHash<qint64, int> m_movieByTmdbId;
    QHash<qint64, int> m_seriesByTmdbId;
    QHash<QByteArrayView, int> m_movieByName;
    QHash<QByteArrayView, int> m_seriesByName;
};

// One grid of the person page: the library credits of one kind.
class ActorCreditListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the person page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, YearRole, PosterRole };

    struct Row {
        QString title;
        QString year;   // "" when unknown
        QString poster; // "" without a safe poster path
    };

    explicit ActorCreditListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    void setRows(QList<Row> rows);

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

// The person page (`ActorScreen`): the person's TMDB record with its combined credits,
// loaded when the page opens and again by retry; the credits the user's library holds, split
// into movies and series. The catalogue is the one published when the page opened; its
// lookup tables are built once per page, in a worker. Loading, error and content are the
// page's states; every step after a wait checks that the page is still shown. Texts from
// outside are plain text.
class ActorModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // A number in QML (TMDB's person ids are whole numbers far below 2^53).
    Q_PROPERTY(double personId READ personIdValue WRITE setPersonIdValue NOTIFY inputsChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY stateChanged)
    Q_PROPERTY(QString personName READ personName NOTIFY stateChanged)
    Q_PROPERTY(QString department READ department NOTIFY stateChanged)
    Q_PROPERTY(QString birthLine READ birthLine NOTIFY stateChanged)
    Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY stateChanged)
    Q_PROPERTY(QString biography READ biography NOTIFY stateChanged)
    Q_PROPERTY(bool biographyExpanded READ biographyExpanded NOTIFY biographyChanged)
    Q_PROPERTY(ActorCreditListModel *movies READ movies CONSTANT)
    Q_PROPERTY(ActorCreditListModel *series READ series CONSTANT)

public:
    struct Dependencies {
        ChannelNotifier *catalogue = nullptr; // required
        TitleIndexKeeper *titles = nullptr;   // none: the page builds the index itself
        PersonService *people = nullptr;      // none: every load fails
        std::function<bool()> turkish;        // the interface language is Turkish
        // The image address of a TMDB path in a size ("w342") and kind ("profile").
        std::function<QString(const QString &path, const QString &size, const QString &kind)> imageUrl;
    };

    explicit ActorModel(QObject *parent = nullptr); // from the application's context
    ActorModel(Dependencies dependencies, qint64 personId, QString name, QObject *parent = nullptr);
    ~ActorModel() override;

    void classBegin() override {}
    void componentComplete() override;

    qint64 personId() const { return m_personId; }
    void setPersonId(qint64 id);
    double personIdValue() const { return double(m_personId); }
    void setPersonIdValue(double id) { setPersonId(id > 0 && id < 9.0e15 ? qint64(id) : 0); }
    QString name() const { return m_name; }
    void setName(const QString &name);

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return !m_isLoading && (m_hasError || !m_person); }
    bool hasContent() const { return !m_isLoading && !hasError(); }
    QString personName() const;
    // "Acting" in the interface language, any other department as TMDB gives it.
    QString department() const;
    // The birthday and the place of birth that are present, joined by " • ".
    QString birthLine() const;
    QString photoUrl() const;
    // Never blank: "" when the page shows no biography.
    QString biography() const { return m_biography.value_or(QString()); }
    bool biographyExpanded() const { return m_biographyExpanded; }
    ActorCreditListModel *movies() const { return m_movies; }
    ActorCreditListModel *series() const { return m_series; }
    const std::optional<PersonDetails> &person() const { return m_person; }
    const QList<ActorLibrary::Credit> &movieCredits() const { return m_movieCredits; }
    const QList<ActorLibrary::Credit> &seriesCredits() const { return m_seriesCredits; }

    // The first load, once; the page calls it after its first frame.
    Q_INVOKABLE void start();
    // The loading steps; runs once at a time (a call while loading does nothing).
    QCoro::Task<void> load();
    // The error view's retry: the spinner at once, then the loading steps again.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleBiography();
    // Pushes the detail page of the library item of the movie (series) credit at `row`.
    Q_INVOKABLE void openMovie(int row);
    Q_INVOKABLE void openSeries(int row);
    // The page is gone: results arriving from now on are dropped.
    Q_INVOKABLE void close();

signals:
    void inputsChanged();
    void stateChanged();
    void biographyChanged();
    void openRequested(const QString &page, const QVariantMap &properties);

private:
    void fromContext();
    void takeSnapshot();
    void startLoading();
    QString imageOf(const std::optional<QString> &path, const QString &kind) const;
    void fillGrids();

    Dependencies m_deps;
    bool m_fromContext = false;
    bool m_completed = false;
    bool m_closed = false;
    bool m_running = false;
    bool m_started = false;
    qint64 m_personId = 0;
    QString m_name;
    std::optional<ChannelState> m_snapshot;
    std::shared_ptr<const ActorLibrary> m_library;
    bool m_isLoading = true;
    bool m_hasError = false;
    bool m_biographyExpanded = false;
    std::optional<PersonDetails> m_person;
    std::optional<QString> m_biography;
    QList<ActorLibrary::Credit> m_movieCredits;
    QList<ActorLibrary::Credit> m_seriesCredits;
    ActorCreditListModel *m_movies;
    ActorCreditListModel *m_series;
};
