/*
 * Two view-models that choose a title's picture from the TMDB data a view hands them. In the logo
 * model a changed input runs update(), which shows a remembered choice at once or waits for a
 * measurement, and show() is the one place where its outputs change. The poster model stores no
 * result: its address, source and placeholder are worked out on each read, and inputsChanged tells
 * the view to read again. Both look up their services in componentComplete() unless the
 * constructor was given them.
 */
#include "widgets/artwork_models.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "system/core_context.h"
#include "widgets/artwork.h"

#include <QCborMap>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
// Through JSON, so that QML's numbers (all doubles) that are whole read as TMDB's integers.
QCborMap recordOf(const QVariantMap &map)
{
    return QCborMap::fromJsonObject(QJsonObject::fromVariantMap(map));
}

// Entries that TmdbImage cannot read are left out; the others keep their order.
QList<TmdbImage> logosFrom(const QVariantList &values)
{
    QList<TmdbImage> logos;
    for (const QVariant &value : values) {
        if (std::optional<TmdbImage> logo = TmdbImage::fromJson(recordOf(value.toMap())))
            logos.append(std::move(*logo));
    }
    return logos;
}
} // namespace

TmdbLogoImageModel::TmdbLogoImageModel(QObject *parent) : QObject(parent) {}

// m_complete starts true, so the setters take effect without a call to componentComplete();
// otherwise update() would return at its first check.
TmdbLogoImageModel::TmdbLogoImageModel(TmdbService &tmdb, LogoToneService &tones, QObject *parent)
    : QObject(parent), m_tmdb(&tmdb), m_tones(&tones), m_complete(true)
{
}

TmdbLogoImageModel::~TmdbLogoImageModel() = default;

void TmdbLogoImageModel::componentComplete()
{
    if (!m_tmdb) {
        if (AppContext *context = AppContext::of(this)) {
            m_tmdb = &context->core().tmdb();
            m_tones = &context->core().logoTones();
        }
    }
    // Setters called while QML builds the object only stored their values; this first update()
    // acts on all of them together.
    m_complete = true;
    update();
}

void TmdbLogoImageModel::setLogosValue(const QVariantList &logos)
{
    m_logosValue = logos;
    m_logos = logosFrom(logos);
    emit inputsChanged();
    update();
}

void TmdbLogoImageModel::setLogos(const QList<TmdbImage> &logos)
{
    // The map form is rebuilt too, so that the `logos` property reads the same list that update()
    // works on.
    m_logosValue.clear();
    for (const TmdbImage &logo : logos)
        m_logosValue.append(logo.toJson().toVariantMap());
    m_logos = logos;
    emit inputsChanged();
    update();
}

void TmdbLogoImageModel::setOriginalLanguage(const QString &language)
{
    if (m_originalLanguage == language)
        return;
    m_originalLanguage = language;
    emit inputsChanged();
    update();
}

void TmdbLogoImageModel::update()
{
    if (!m_complete)
        return;
    // A measurement still running for the old inputs must not paint over the new ones.
    m_guards.invalidate();
    // Tested after invalidate(), so clearing the logos also discards a measurement that is still
    // running.
    if (m_logos.isEmpty() || !m_tmdb || !m_tones) {
        show(State::Fallback, std::nullopt);
        return;
    }
    const std::optional<QString> original =
        m_originalLanguage.isEmpty() ? std::nullopt : std::optional<QString>(m_originalLanguage);
    QList<TmdbImage> ordered = m_tmdb->preferLogos(m_logos, original);
    if (const std::optional<LogoToneService::Choice> choice = m_tones->pickKnown(ordered)) {
        show(State::Logo, choice);
        return;
    }
    // Waiting has to be shown before the task starts: if the pick finished without suspending, its
    // result would otherwise be overwritten.
    show(State::Waiting, std::nullopt);
    startDetached(waitForPick(std::move(ordered)), u"TmdbLogoImage: "_s);
}

QCoro::Task<void> TmdbLogoImageModel::waitForPick(QList<TmdbImage> ordered)
{
    // Taken before the first suspension, so a later update() turns it false and the outdated
    // answer is dropped.
    const Guard guard = m_guards.guard();
    const std::optional<LogoToneService::Choice> choice = co_await m_tones->pick(std::move(ordered));
    if (!guard)
        co_return;
    show(choice ? State::Logo : State::Fallback, choice);
}

void TmdbLogoImageModel::show(State state, const std::optional<LogoToneService::Choice> &choice)
{
    QString url;
    if (choice && m_tmdb)
        url = m_tmdb->buildImageUrl(choice->logo.filePath, QString::fromLatin1(kLogoSize), u"logo"_s);
    // The routed source serves only as a test; the view gets the unrouted `url`. Without a choice
    // both are empty, so Logo becomes Fallback and the dereferences below are reached only with a
    // choice.
    const QString source = ArtworkRoutes::sourceOf(url);
    if (state == State::Logo && source.isEmpty())
        state = State::Fallback; // a logo without an address shows the title
    const bool tint = state == State::Logo && choice->tintWhite;
    const std::optional<TmdbImage> chosen = state == State::Logo ? std::optional(choice->logo) : std::nullopt;
    if (state != State::Logo)
        url.clear();
    // An update that ends in the same choice emits nothing, so bindings on it are left alone.
    if (state == m_state && url == m_logoUrl && tint == m_tintWhite && chosen == m_chosen)
        return;
    m_state = state;
    m_logoUrl = url;
    m_tintWhite = tint;
    m_chosen = chosen;
    emit choiceChanged();
}

TmdbOptimizedImageModel::TmdbOptimizedImageModel(QObject *parent) : QObject(parent) {}

TmdbOptimizedImageModel::TmdbOptimizedImageModel(TmdbService &tmdb, QObject *parent)
    : QObject(parent), m_tmdb(&tmdb)
{
}

TmdbOptimizedImageModel::~TmdbOptimizedImageModel() = default;

void TmdbOptimizedImageModel::componentComplete()
{
    if (!m_tmdb) {
        if (AppContext *context = AppContext::of(this)) {
            m_tmdb = &context->core().tmdb();
            // Without a service bestUrl() returned the plain `url`, so bindings must read again
            // now that TMDB can be asked.
            emit inputsChanged();
        }
    }
}

void TmdbOptimizedImageModel::setContentValue(const QVariant &content)
{
    m_contentValue = content;
    const QVariantMap map = content.toMap();
    // An undefined value or an empty map becomes no content, which makes bestUrl() return `url`
    // and the placeholder use its general text.
    m_content = map.isEmpty() ? std::nullopt : TmdbContent::fromJson(recordOf(map));
    emit inputsChanged();
}

void TmdbOptimizedImageModel::setContent(const std::optional<TmdbContent> &content)
{
    m_content = content;
    m_contentValue = content ? QVariant(content->toJson().toVariantMap()) : QVariant();
    emit inputsChanged();
}

void TmdbOptimizedImageModel::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit inputsChanged();
}

void TmdbOptimizedImageModel::setPosterSize(const QString &size)
{
    if (m_posterSize == size)
        return;
    m_posterSize = size;
    emit inputsChanged();
}

QString TmdbOptimizedImageModel::bestUrl() const
{
    if (!m_content || !m_tmdb)
        return m_url;
    TmdbService::ImageChoice choice;
    choice.preferredType = u"poster"_s;
    choice.posterSize = m_posterSize.isEmpty() ? u"w780"_s : m_posterSize;
    return m_tmdb->getBestImageUrl(m_content, m_url, choice);
}

QString TmdbOptimizedImageModel::source() const { return ArtworkRoutes::sourceOf(bestUrl()); }

bool TmdbOptimizedImageModel::isAsset() const
{
    return ArtworkRoutes::kindOf(bestUrl()) == ArtworkRoutes::Kind::Asset;
}

QString TmdbOptimizedImageModel::placeholderTitle() const
{
    if (m_content) {
        if (m_content->title())
            return *m_content->title();
        if (m_content->name())
            return *m_content->name();
    }
    return l10n().noImage();
}
