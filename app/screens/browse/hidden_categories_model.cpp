/*
 * Lists the catalogue's group names in sections and writes the user's hidden set to the settings
 * box on each tick. load() reads the stored set and the catalogue once and builds flat rows, while
 * the hidden state stays in one name list that data() consults, so rows sharing a name agree.
 * setHidden() edits that list, notifies the view and starts the write. close() asks for a
 * catalogue refresh if setHidden() ran, and the destructor calls it too.
 */
#include "screens/browse/hidden_categories_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

HiddenCategoriesModel::HiddenCategoriesModel(QObject *parent) : HiddenCategoriesModel(Dependencies{}, parent)
{
    // Set after the delegated constructor has run with empty dependencies; componentComplete()
    // fills them in only when this is set.
    m_fromContext = true;
}

HiddenCategoriesModel::HiddenCategoriesModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
}

HiddenCategoriesModel::~HiddenCategoriesModel()
{
    // A page torn down without its close step still refreshes after a change.
    close();
}

void HiddenCategoriesModel::componentComplete()
{
    if (m_fromContext) {
        AppContext *context = AppContext::of(this);
        if (context && context->hasUserState()) {
            std::shared_ptr<Box> settings = context->settingsBox();
            ChannelNotifier *channels = &context->channels();
            // The lambda holds the shared pointer, so the box lives as long as the model's
            // dependencies do.
            m_deps.settings = [settings] { return settings.get(); };
            m_deps.catalogue = [channels] { return channels->state(); };
            // Watched through a QPointer because the destructor can also ask for a refresh, and by
            // then the notifier may be gone.
            QPointer<ChannelNotifier> notifier(channels);
            m_deps.refresh = [notifier] {
                if (notifier)
                    startDetached(notifier->refresh(), u"[HiddenCategories] "_s);
            };
        }
    }
    load();
}

QStringList HiddenCategoriesModel::sortedGroups(QStringList names)
{
    names.removeDuplicates();
    // "apple" sorts before "Zebra" although capitals have lower codes. "News" and "news" compare
    // equal, so both stay, in the order they came in.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QStringView(a.toLower()).compare(QStringView(b.toLower()), Qt::CaseSensitive) < 0;
    });
    return names;
}

QStringList HiddenCategoriesModel::storedHidden(const Box &settings)
{
    const QCborValue value = settings.get(QString(Storage::Settings::hiddenCategories.name));
    if (value.isUndefined() || value.isNull())
        return {};
    QStringList names;
    if (value.isArray()) {
        bool texts = true;
        for (const QCborValue &entry : value.toArray()) {
            // One entry that is not text rejects the whole list; the names gathered so far are
            // dropped with it.
            if (!entry.isString()) {
                texts = false;
                break;
            }
            if (!names.contains(entry.toString()))
                names.append(entry.toString());
        }
        if (texts)
            return names;
    }
    logLine(u"HiddenCategories: hidden_categories beklenmeyen biçimde, yok sayıldı"_s);
    return {};
}

void HiddenCategoriesModel::load()
{
    beginResetModel();
    m_rows.clear();
    Box *settings = m_deps.settings ? m_deps.settings() : nullptr;
    m_hidden = settings ? storedHidden(*settings) : QStringList();
    QStringList live;
    QStringList movies;
    QStringList series;
    if (m_deps.catalogue) {
        // A local copy, so the lists it points to stay alive while the loops read them.
        const ChannelState state = m_deps.catalogue();
        for (const M3UChannel &item : *state.allChannels) {
            if (item.type() == StreamType::live)
                live.append(item.group());
            else if (item.type() == StreamType::movie)
                movies.append(item.group());
        }
        for (const TVSeries &item : *state.allSeries)
            series.append(item.group());
    }
    // Filled by the three catalogue sections, so the search for names the catalogue no longer
    // holds has to come after them.
    QSet<QString> known;
    const auto add = [&](const QStringList &names, const QString &section) {
        // Starts afresh for each section; a section without names adds no row, and so no row
        // marked as first.
        bool first = true;
        for (const QString &name : sortedGroups(names)) {
            m_rows.push_back({name, section, first});
            known.insert(name);
            first = false;
        }
    };
    add(live, u"live"_s);
    add(movies, u"movies"_s);
    add(series, u"series"_s);
    QStringList gone;
    for (const QString &name : std::as_const(m_hidden))
        if (!known.contains(name))
            gone.append(name);
    add(gone, u"other"_s);
    endResetModel();
    emit loaded();
}

int HiddenCategoriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HiddenCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case NameRole: return row.name;
    case HiddenRole: return m_hidden.contains(row.name);
    case SectionRole: return row.section;
    case FirstRole: return row.first;
    default: return {};
    }
}

QHash<int, QByteArray> HiddenCategoriesModel::roleNames() const
{
    return {{NameRole, "name"}, {HiddenRole, "hidden"}, {SectionRole, "section"}, {FirstRole, "first"}};
}

void HiddenCategoriesModel::setHidden(int row, bool hidden)
{
    if (row < 0 || row >= rowCount())
        return;
    const QString name = m_rows[size_t(row)].name;
    // The contains test keeps the list free of duplicates when a hidden name is hidden again.
    if (hidden && !m_hidden.contains(name))
        m_hidden.append(name);
    else if (!hidden)
        m_hidden.removeAll(name);
    m_changed = true;
    // One name may stand in two sections: every row of it changes.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name)
            emit dataChanged(index(int(i)), index(int(i)), {HiddenRole});
    // The whole list is written, not the single change. Without a settings box the tick lasts only
    // as long as this model.
    if (Box *settings = m_deps.settings ? m_deps.settings() : nullptr)
        startDetached(settings->put(QString(Storage::Settings::hiddenCategories.name), QCborArray::fromStringList(m_hidden)),
                      u"[HiddenCategories] "_s);
}

void HiddenCategoriesModel::close()
{
    // Both the page and the destructor may call this; the flag lets the refresh run at most once.
    if (m_closed)
        return;
    m_closed = true;
    if (m_changed && m_deps.refresh)
        m_deps.refresh();
}
