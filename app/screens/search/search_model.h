#pragma once

#include "catalogue/search/catalogue_search.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AlternativeTitles;
class ChannelNotifier;
class Debouncer;
class Navigation;
class Scheduler;
class TitleIndexKeeper;

// One result row of the search page: the cards of the live channels, movies or series found,
// made as the view asks for them. Roles: name, image (a cached picture address).
class SearchResultRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("rows come from the search page")
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum class Kind { live, movies, series };
    enum Role { NameRole = Qt::UserRole + 1, ImageRole };
    using ImageOf = std::function<QString(const TmdbContent *record, const QString &logo)>;

    SearchResultRowModel(Kind kind, std::shared_ptr<const CatalogueSearch> search, std::vector<int> positions,
                         ImageOf imageOf, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    int count() const { return int(m_positions.size()); }
    const std::vector<int> &positions() const { return m_positions; }
    QString nameAt(int index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    Kind m_kind;
    std::shared_ptr<const CatalogueSearch> m_search;
    std::vector<int> m_positions;
    ImageOf m_imageOf;
};

// The search page: what the user types, debounced by 250 ms, matched against the live
// channels, movies and series of the catalogue (without its hidden groups) by name, stored
// TMDB titles and, when the catalogue finds few movies and series, alternative titles from
// TMDB; optionally narrowed to one genre. The catalogue is taken when the page opens.
class SearchModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString initialQuery READ initialQuery WRITE setInitialQuery NOTIFY textChanged)
    Q_PROPERTY(QString query READ query NOTIFY resultsChanged)
    Q_PROPERTY(int selectedGenre READ selectedGenreOrNone NOTIFY resultsChanged)
    Q_PROPERTY(bool active READ active NOTIFY resultsChanged)
    Q_PROPERTY(bool noResults READ noResults NOTIFY resultsChanged)
    Q_PROPERTY(SearchResultRowModel *movies READ movies NOTIFY resultsChanged)
    Q_PROPERTY(SearchResultRowModel *series READ series NOTIFY resultsChanged)
    Q_PROPERTY(SearchResultRowModel *live READ live NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList genres READ genres CONSTANT)

public:
    static constexpr int kDebounceMs = 250;
    // Alternative titles are sought when movies and series together find fewer.
    static constexpr int kFewHits = 5;

    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        TitleIndexKeeper *titleIndex = nullptr; // none: the name forms are built in place
        Scheduler *scheduler = nullptr;
        AlternativeTitles *alternatives = nullptr; // none: no alternative titles
        Navigation *navigation = nullptr;
        std::function<void(std::vector<M3UChannel> channels, int index)> play;
        SearchResultRowModel::ImageOf imageOf;
        std::function<QString()> language;
    };

    explicit SearchModel(QObject *parent = nullptr); // from the engine's context
    SearchModel(Dependencies dependencies, QObject *parent = nullptr);
    ~SearchModel() override;

    void classBegin() override {}
    void componentComplete() override;
    // Takes the catalogue and, with an initial query, computes its results at once.
    void start();

    QString text() const { return m_text; }
    void setText(const QString &text); // restarts the debounce
    QString initialQuery() const { return m_initialQuery; }
    void setInitialQuery(const QString &query) { m_initialQuery = query; }
    QString query() const { return m_query; }
    std::optional<int> selectedGenre() const { return m_genre; }
    int selectedGenreOrNone() const { return m_genre.value_or(-1); }
    bool active() const { return !m_query.isEmpty() || m_genre.has_value(); }
    bool noResults() const;
    SearchResultRowModel *movies() const { return m_movies; }
    SearchResultRowModel *series() const { return m_series; }
    SearchResultRowModel *live() const { return m_live; }
    QVariantList genres() const;

    Q_INVOKABLE void clear() { setText(QString()); }
    // Selects a genre chip, or clears the selection when it is the selected one; at once.
    Q_INVOKABLE void toggleGenre(int genreId);
    Q_INVOKABLE void openMovie(int index);
    Q_INVOKABLE void openSeries(int index);
    Q_INVOKABLE void playLive(int index);

    // For tests: how often the results were computed, and the titles in force.
    int recomputeCount() const { return m_recomputes; }
    QStringList alternativeTitles() const { return m_alternatives; }
    // The catalogue search is ready (the title index may still be building when the page opens).
    bool ready() const { return m_search != nullptr; }

    struct PageRequest {
        QString page;
        QVariantMap properties;
    };
    const PageRequest &lastRequest() const { return m_lastRequest; }

signals:
    void textChanged();
    void resultsChanged();
    void readyChanged();
    // An alternative-title step of this page ended (with titles, none, or a failure).
    void alternativesSettled();

private:
    void recompute();
    void maybeFetchAlternatives(const QString &query);
    static QCoro::Task<void> fetchAlternatives(QPointer<SearchModel> self, AlternativeTitles *source, QString trimmed);
    static QCoro::Task<void> prepare(QPointer<SearchModel> self);
    void open(const QString &page, const QVariantMap &properties);

    Dependencies m_deps;
    bool m_fromContext = false;
    bool m_started = false;
    std::shared_ptr<const CatalogueSearch> m_search;
    std::unique_ptr<Debouncer> m_debounce;
    QString m_initialQuery;
    QString m_text;
    QString m_query;
    std::optional<int> m_genre;
    QStringList m_alternatives;
    std::optional<QString> m_alternativesQuery;
    int m_recomputes = 0;
    SearchResultRowModel *m_movies = nullptr;
    SearchResultRowModel *m_series = nullptr;
    SearchResultRowModel *m_live = nullptr;
    PageRequest m_lastRequest;
};
