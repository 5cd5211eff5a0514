#pragma once

#include "catalogue/m3u/playlist_analyzer.h"

#include <QObject>
#include <QQmlParserStatus>
#include <functional>
#include <memory>
#include <QtQml/qqmlregistration.h>

// The analyzer screen: runs the stream health check over the catalogue as it is when the
// scan starts and gives the screen its texts. Leaving the screen (destroying the model)
// ends a run and stores nothing; the Pause button stores what was found so far.
class PlaylistAnalyzerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int working READ working NOTIFY progressChanged)
    Q_PROPERTY(int broken READ broken NOTIFY progressChanged)
    Q_PROPERTY(int notChecked READ notChecked NOTIFY progressChanged)
    Q_PROPERTY(QString checkingText READ checkingText NOTIFY progressChanged)
    Q_PROPERTY(QString brokenTotalText READ brokenTotalText NOTIFY progressChanged)
    // "" until the pace is known.
    Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY progressChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY runningChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY runningChanged)

public:
    struct Services {
        PlaylistAnalyzer::Dependencies analyzer;
        std::function<ChannelList()> catalogue; // the catalogue's items as they are now
    };

    explicit PlaylistAnalyzerModel(QObject *parent = nullptr); // services from the engine's context
    explicit PlaylistAnalyzerModel(Services services, QObject *parent = nullptr);
    ~PlaylistAnalyzerModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool running() const;
    double progress() const;
    int total() const;
    int working() const;
    int broken() const;
    int notChecked() const;
    QString checkingText() const;
    QString brokenTotalText() const;
    QString timeLeftText() const;
    QString buttonText() const;
    bool hasResult() const;

    // Start Scan / Rescan while idle, Pause while running.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void start();
    Q_INVOKABLE void pause();

    PlaylistAnalyzer *analyzer() const { return m_analyzer.get(); }

signals:
    void runningChanged();
    void progressChanged();

private:
    void attach(Services services);

    Services m_services;
    bool m_fromContext = false;
    std::unique_ptr<PlaylistAnalyzer> m_analyzer;
};
