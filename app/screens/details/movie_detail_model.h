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

public:
    explicit MovieDetailModel(QObject *parent = nullptr); // from the engine's context
    MovieDetailModel(Dependencies dependencies, M3UChannel movie, QObject *parent = nullptr);

    // The share watched, 0 when the progress is not shown.
    double progress() const;
    QString remainingText() const;
    std::optional<QString> runtimeText() const;

    QString summaryLine() const override;
    QVariantList facts() const override;
    bool loading() const override;
    int sourceCount() const override;
    QString sourceQuality() const override;
    bool sourceIs3D() const override;
    QString sourceName() const override;
    QString sourceGroup() const override;
    QVariantList sourceOptions() const override;

    void play() override;
    void chooseSource(int index) override;

protected:
    DetailEngine *makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item) override;
    ChannelActionHelper::Item favoriteItem() const override;
    QString itemLogo() const override;

private:
    std::optional<M3UChannel> m_direct; // the movie of a page made without a value type
};
