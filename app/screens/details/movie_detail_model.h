#pragma once

#include "screens/details/detail_page_model.h"

// The movie detail page: the shared page with the watch progress (shown from 2 % to 95 %
// watched, with the time left), the running time in the summary line and the facts, and
// the play action, which plays the active source with the other sources as fallbacks. The
// favourite, the progress and the resume position belong to the opened movie's own URL,
// never to the chosen source's.
class MovieDetailModel : public DetailPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString downloadState READ downloadState NOTIFY downloadsChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadsChanged)

public:
    explicit MovieDetailModel(QObject *parent = nullptr); // from the engine's context
    MovieDetailModel(Dependencies dependencies, M3UChannel movie, QObject *parent = nullptr);

    // The share watched, 0 when the progress is not shown.
    double progress() const;
    QString remainingText() const;
    std::optional<QString> runtimeText() const;

    QVariantList facts() const override;
    bool loading() const override;
    int sourceCount() const override;

    void play() override;
    void chooseSource(int index) override;

    // Downloads. The movie's item is kept under the page's own URL, whichever source is
    // downloaded. Its button's state (see DetailDownloads::buttonState) and ring.
    QString downloadState() const;
    double downloadProgress() const;
    // The source (when there are several), the size question, then the start, the record
    // kept for it offline, the artwork fetched for it and the toast.
    QCoro::Task<void> downloadMovie();
    // The download button: the flow when there is nothing to act on, else pause or resume.
    Q_INVOKABLE void tapDownload();

protected:
    DetailEngine *makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item) override;
    ChannelActionHelper::Item favoriteItem() const override;
    QString itemLogo() const override;
    std::optional<QString> summaryLength() const override { return runtimeText(); }
    SourceEntry activeSourceEntry() const override;
    QList<SourceEntry> sourceEntries() const override;

private:
    std::optional<M3UChannel> m_direct; // the movie of a page made without a value type
};
