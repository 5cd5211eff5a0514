#pragma once

#include "metadata/logo_tone_service.h"
#include "metadata/tmdb_models.h"
#include "platform/async/guard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class TmdbService;

// The view-model of `TmdbLogoImage`: which logo of a title to show and whether tinted white.
// Logos come in TMDB's shape (maps with "file_path" and "iso_639_1"); they are ordered by the
// interface language, then the title's original language. When the tones of the first logos
// are remembered the choice is there at once (the first frame shows the logo); otherwise
// the view shows nothing until the measurement answers. Without logos, or without the
// application's services, the view shows the title as text.
class TmdbLogoImageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantList logos READ logosValue WRITE setLogosValue NOTIFY inputsChanged)
    Q_PROPERTY(QString originalLanguage READ originalLanguage WRITE setOriginalLanguage NOTIFY inputsChanged)
    Q_PROPERTY(State state READ state NOTIFY choiceChanged)
    // The chosen logo's w500 address; the view routes it through the image cache.
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY choiceChanged)
    Q_PROPERTY(bool tintWhite READ tintWhite NOTIFY choiceChanged)

public:
    enum class State { Fallback, Waiting, Logo };
    Q_ENUM(State)
    static constexpr auto kLogoSize = "w500";

    explicit TmdbLogoImageModel(QObject *parent = nullptr);
    // Over given services (tests); `tones` and `tmdb` outlive the model.
    TmdbLogoImageModel(TmdbService &tmdb, LogoToneService &tones, QObject *parent = nullptr);
    ~TmdbLogoImageModel() override;

    QVariantList logosValue() const { return m_logosValue; }
    void setLogosValue(const QVariantList &logos);
    void setLogos(const QList<TmdbImage> &logos);
    QString originalLanguage() const { return m_originalLanguage; }
    void setOriginalLanguage(const QString &language);

    State state() const { return m_state; }
    QString logoUrl() const { return m_logoUrl; }
    bool tintWhite() const { return m_tintWhite; }
    // The logo shown, when one is.
    const std::optional<TmdbImage> &chosen() const { return m_chosen; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void choiceChanged();

private:
    void update();
    void show(State state, const std::optional<LogoToneService::Choice> &choice);
    QCoro::Task<void> waitForPick(QList<TmdbImage> ordered);

    TmdbService *m_tmdb = nullptr;
    LogoToneService *m_tones = nullptr;
    bool m_complete = false;
    QVariantList m_logosValue;
    QList<TmdbImage> m_logos;
    QString m_originalLanguage;
    State m_state = State::Fallback;
    QString m_logoUrl;
    bool m_tintWhite = false;
    std::optional<TmdbImage> m_chosen;
    Guard::Source m_guards{this};
};

// The view-model of `TmdbOptimizedImage`: a title's poster card picture. The best address is
// TMDB's poster (else backdrop) of `content` at `posterSize` ("w780" when empty), else the
// item's own `url`; the placeholder names the title, else "No image".
class TmdbOptimizedImageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant content READ contentValue WRITE setContentValue NOTIFY inputsChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString posterSize READ posterSize WRITE setPosterSize NOTIFY inputsChanged)
    Q_PROPERTY(QString bestUrl READ bestUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString source READ source NOTIFY inputsChanged)
    Q_PROPERTY(bool isAsset READ isAsset NOTIFY inputsChanged)
    Q_PROPERTY(QString placeholderTitle READ placeholderTitle NOTIFY inputsChanged)

public:
    explicit TmdbOptimizedImageModel(QObject *parent = nullptr);
    explicit TmdbOptimizedImageModel(TmdbService &tmdb, QObject *parent = nullptr);
    ~TmdbOptimizedImageModel() override;

    QVariant contentValue() const { return m_contentValue; }
    void setContentValue(const QVariant &content);
    void setContent(const std::optional<TmdbContent> &content);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString posterSize() const { return m_posterSize; }
    void setPosterSize(const QString &size);

    // The address chosen before routing (a network URL, an "assets/demo/" path, or empty).
    QString bestUrl() const;
    QString source() const;
    bool isAsset() const;
    QString placeholderTitle() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();

private:
    TmdbService *m_tmdb = nullptr;
    QVariant m_contentValue;
    std::optional<TmdbContent> m_content;
    QString m_url;
    QString m_posterSize;
};
