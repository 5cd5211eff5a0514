/*
 * Offers the interface language and the movie and series sort orders as choice lists, stores what
 * is picked, and shows what is in force. The services arrive through the constructor or, for an
 * object created by QML, from the application context in componentComplete; either way
 * adoptServices then fills the lists and connects them. A pick goes out to AppLocale or the
 * settings notifier, and followState brings the stored state back into the lists and labels. When
 * a pick alters the effective language, the metadata held in the old one is discarded as well.
 */
#include "screens/settings/appearance_settings_model.h"

#include "app_context.h"
#include "catalogue/notifier/sort_modes.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

#include <QCborValue>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

const QString kSystemLanguageName = u"Sistem / System"_s;

// The option values are the sort mode indexes, 0 up to kSortModeCount - 1. sortLabels walks the
// same range, so value and label at one position belong together.
QVariantList sortValues()
{
    QVariantList values;
    for (qint64 i = 0; i < kSortModeCount; ++i)
        values.append(i);
    return values;
}

QStringList sortLabels()
{
    QStringList labels;
    for (qint64 i = 0; i < kSortModeCount; ++i)
        labels.append(SortModeExtension::label(SortMode(i)));
    return labels;
}
} // namespace

AppearanceSettingsModel::Services AppearanceSettingsModel::servicesFor(AppContext &context)
{
    Services services;
    services.settings = &context.settings();
    services.settingsBox = context.settingsBox();
    BoxStore *boxes = &context.core().boxStore();
    // The box is looked up at each call, not once here, because the cache may be opened after this
    // model has been set up.
    services.metadataCache = [boxes] { return boxes->openedBox(Storage::Boxes::tmdbCache.name); };
    return services;
}

const QStringList &AppearanceSettingsModel::languageCodes()
{
    static const QStringList codes{u""_s,   u"tr"_s, u"en"_s, u"es"_s, u"ar"_s, u"de"_s,
                                   u"fr"_s, u"pt"_s, u"ru"_s, u"it"_s, u"pl"_s};
    return codes;
}

QString AppearanceSettingsModel::languageName(const QString &code)
{
    // Each language by its own name, the same in every interface language.
    static const QHash<QString, QString> names{
        {u"tr"_s, u"Türkçe"_s},   {u"en"_s, u"English"_s},  {u"es"_s, u"Español"_s}, {u"ar"_s, u"العربية"_s},
        {u"de"_s, u"Deutsch"_s},  {u"fr"_s, u"Français"_s}, {u"pt"_s, u"Português"_s},
        {u"ru"_s, u"Русский"_s},  {u"it"_s, u"Italiano"_s}, {u"pl"_s, u"Polski"_s},
    };
    // The empty code and any code missing from the table both give the system entry's name.
    return names.value(code, kSystemLanguageName);
}

QString AppearanceSettingsModel::languageTitle() { return u"Uygulama Dili / App Language"_s; }

AppearanceSettingsModel::AppearanceSettingsModel(QObject *parent)
    : QObject(parent), m_fromContext(true), m_languages(new ChoiceListModel(this)),
      m_movieSort(new ChoiceListModel(this)), m_seriesSort(new ChoiceListModel(this))
{
}

AppearanceSettingsModel::AppearanceSettingsModel(Services services, QObject *parent) : AppearanceSettingsModel(parent)
{
    // The delegated constructor has set this to true. Clearing it makes a later componentComplete
    // return early, which would otherwise replace the given services and connect everything a
    // second time.
    m_fromContext = false;
    m_services = std::move(services);
    adoptServices();
}

AppearanceSettingsModel::~AppearanceSettingsModel() = default;

void AppearanceSettingsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // With no context the services stay empty and the lists get no options.
    if (AppContext *context = AppContext::of(this)) {
        m_services = servicesFor(*context);
        adoptServices();
    }
}

void AppearanceSettingsModel::adoptServices()
{
    QVariantList values;
    QStringList labels;
    for (const QString &code : languageCodes()) {
        values.append(code);
        labels.append(languageName(code));
    }
    m_languages->setOptions(values, labels);
    connect(m_languages, &ChoiceListModel::chosen, this,
            [this](const QVariant &value) { chooseLanguage(value.toString()); });
    // The language can also change outside this model, so the list follows AppLocale's own signal
    // and not just the picks made here.
    connect(AppLocale::notifier(), &AppLocale::currentChanged, this, &AppearanceSettingsModel::followState);

    m_movieSort->setOptions(sortValues(), sortLabels());
    m_seriesSort->setOptions(sortValues(), sortLabels());
    if (SettingsNotifier *settings = m_services.settings) {
        // The index is turned back into a mode first, and an index that names no mode stores
        // nothing. The lambda holds the bare settings pointer, so the notifier has to outlive this
        // model.
        connect(m_movieSort, &ChoiceListModel::chosen, this, [settings](const QVariant &value) {
            if (const std::optional<SortMode> mode = sortModeFromIndex(value.toLongLong()))
                settings->set(S::defaultMovieSort, *mode);
        });
        connect(m_seriesSort, &ChoiceListModel::chosen, this, [settings](const QVariant &value) {
            if (const std::optional<SortMode> mode = sortModeFromIndex(value.toLongLong()))
                settings->set(S::defaultSeriesSort, *mode);
        });
        connect(settings, &SettingsNotifier::stateChanged, this, &AppearanceSettingsModel::followState);
    }
    // Marks the current entries at once, since the connected signals report later changes only.
    followState();
}

void AppearanceSettingsModel::followState()
{
    // A stored code outside the list is shown, and marked, as the system's.
    const QString code = AppLocale::currentCode();
    // With "de" stored the German entry is marked; with a code such as "nl", which is not offered,
    // the empty code marks the system entry.
    m_languages->setCurrent(languageCodes().contains(code) ? code : QString());
    if (m_services.settings) {
        m_movieSort->setCurrent(sortModeIndex(m_services.settings->state().defaultMovieSort));
        m_seriesSort->setCurrent(sortModeIndex(m_services.settings->state().defaultSeriesSort));
    }
    // Both signals go out whichever setting changed, so a listener may be told of a change when
    // its own label is the same.
    emit languageChanged();
    emit sortChanged();
}

QString AppearanceSettingsModel::languageLabel() const { return languageName(AppLocale::currentCode()); }

QString AppearanceSettingsModel::movieSortLabel() const
{
    return SortModeExtension::label(m_services.settings ? m_services.settings->state().defaultMovieSort
                                                        : SortMode::defaultOrder);
}

QString AppearanceSettingsModel::seriesSortLabel() const
{
    return SortModeExtension::label(m_services.settings ? m_services.settings->state().defaultSeriesSort
                                                        : SortMode::defaultOrder);
}

void AppearanceSettingsModel::chooseLanguage(const QString &code)
{
    if (!languageCodes().contains(code))
        return;
    // Must be read before the new code is set, as it is the only record of the old language. If
    // the system speaks Turkish, going from "" to "tr" leaves the effective language equal and
    // nothing is reset; going from "" to "en" resets.
    const QString before = AppLocale::effective();
    AppLocale::set(code);
    followState();
    if (AppLocale::effective() != before)
        resetContentLanguage();
}

// The steps do not depend on each other: a missing cache or settings box skips its own step, and
// the toast still goes out.
void AppearanceSettingsModel::resetContentLanguage()
{
    // The cached titles and overviews are in the old language: dropped (not waited for), and
    // the trending rows are rebuilt at their next check. A box not open yet is skipped.
    if (const std::shared_ptr<Box> cache = m_services.metadataCache ? m_services.metadataCache() : nullptr)
        startDetached(cache->clear(), u"TMDB cache: "_s);
    if (m_services.settingsBox) {
        const QCborValue zero(qint64(0));
        startDetached(m_services.settingsBox->put(S::lastTrendingUpdate.name, zero), u"Settings: "_s);
    }
    emit toastRequested(u"info"_s, l10n().languageChanged_(), l10n().contentDescriptionsWillReloadInThe());
}
