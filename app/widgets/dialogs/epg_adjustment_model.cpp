/*
 * Edits a guide correction as a local draft: the stored shift and channel are loaded by open(),
 * changed by typing and choosing, and written only by save(). Built from QML, the model waits for
 * componentComplete() before loading; built with a guide service, it loads at once. Row 0 is the
 * automatic choice, so row n stands for m_listed[n - 1] in each method that takes a row.
 */
#include "widgets/dialogs/epg_adjustment_model.h"

#include "app_context.h"
#include "guide/epg_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The flag holds back open() while QML is still assigning the channel name and guide id, so the
// correction is loaded once with both set.
EpgAdjustmentModel::EpgAdjustmentModel(QObject *parent) : QAbstractListModel(parent), m_fromContext(true) {}

EpgAdjustmentModel::EpgAdjustmentModel(EpgService &guide, QString channelName, std::optional<QString> tvgId,
                                       QObject *parent)
    : QAbstractListModel(parent), m_guide(&guide), m_name(std::move(channelName)), m_tvgId(std::move(tvgId))
{
    open();
}

EpgAdjustmentModel::~EpgAdjustmentModel() = default;

void EpgAdjustmentModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // From here on, a changed name or guide id reloads the correction at once.
    m_fromContext = false;
    // Without a context m_guide stays null, and open() and save() then return without doing
    // anything.
    if (AppContext *context = AppContext::of(this))
        m_guide = &context->core().guide();
    open();
}

void EpgAdjustmentModel::setChannelName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit channelChanged();
    if (!m_fromContext)
        open();
}

void EpgAdjustmentModel::setTvgId(const QString &tvgId)
{
    // The QML property is a plain string, so an empty one is stored as none to match how the
    // constructor describes a missing guide id.
    const std::optional<QString> value = tvgId.isEmpty() ? std::nullopt : std::optional<QString>(tvgId);
    if (value == m_tvgId)
        return;
    m_tvgId = value;
    emit channelChanged();
    if (!m_fromContext)
        open();
}

// Loading replaces the typed shift, the chosen channel and the error, so unsaved edits are lost
// when the channel changes. The search text is kept and applied to the new ids.
void EpgAdjustmentModel::open()
{
    if (!m_guide)
        return;
    const EpgAdjustment current = m_guide->adjustment(m_name, m_tvgId);
    m_offsetText = QString::number(current.minutes);
    m_chosen = current.channel;
    m_ids = m_guide->channelIds();
    m_error.clear();
    emit offsetTextChanged();
    emit errorTextChanged();
    rebuild();
}

void EpgAdjustmentModel::setOffsetText(const QString &text)
{
    if (text == m_offsetText)
        return;
    m_offsetText = text;
    emit offsetTextChanged();
}

void EpgAdjustmentModel::setSearchText(const QString &text)
{
    // Kept in lower case because rebuild() compares it with lower-cased ids; a change of case
    // alone rebuilds nothing.
    const QString lower = text.toLower();
    if (lower == m_search)
        return;
    m_search = lower;
    rebuild();
}

// Only the visible rows change here. A chosen channel that the search hides stays in m_chosen and
// is still saved. An empty search matches each id, so the first 50 are listed.
void EpgAdjustmentModel::rebuild()
{
    beginResetModel();
    m_listed.clear();
    for (const QString &id : std::as_const(m_ids)) {
        if (m_listed.size() >= kMaxListedIds)
            break;
        if (id.toLower().contains(m_search))
            m_listed.append(id);
    }
    endResetModel();
    emit rowsChanged();
}

void EpgAdjustmentModel::choose(int row)
{
    // A row equal to the list size is valid: with three ids the rows run from 0 to 3, and row 3
    // picks m_listed[2].
    if (row < 0 || row > m_listed.size())
        return;
    m_chosen = row == 0 ? std::nullopt : std::optional<QString>(m_listed[row - 1]);
    // The whole range is announced because the previously chosen row is not remembered.
    emit dataChanged(index(0), index(int(m_listed.size())), {SelectedRole});
    emit rowsChanged();
}

std::optional<int> EpgAdjustmentModel::parseOffset(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    // The minus sign U+2212 is accepted beside the ASCII hyphen, so both spellings of -90 give
    // -90.
    if (trimmed.startsWith(u'+') || trimmed.startsWith(u'-') || trimmed.startsWith(u'−'))
        at = 1;
    // Catches empty text and a lone sign, and makes trimmed[0] valid below.
    if (at >= trimmed.size())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = at; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so long input stops before the value can overflow: 99999 is
        // refused at its fourth digit, when 9999 exceeds 1440.
        if (value > EpgAdjustment::kMaxShiftMinutes)
            return std::nullopt;
    }
    return int(trimmed[0] == u'-' || trimmed[0] == u'−' ? -value : value);
}

void EpgAdjustmentModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorTextChanged();
}

void EpgAdjustmentModel::cancel() { emit finished(false); }

void EpgAdjustmentModel::save()
{
    // A second press while a write is running is ignored, so one model never has two writes under
    // way.
    if (!m_guide || m_busy)
        return;
    const std::optional<int> minutes = parseOffset(m_offsetText);
    if (!minutes) {
        setError(l10n().epgOffset());
        return;
    }
    m_busy = true;
    emit busyChanged();
    QPointer<EpgAdjustmentModel> self(this);
    // The lambda captures nothing and takes its data as parameters, because a coroutine copies
    // parameters into its frame while captures would die with the temporary lambda. The write also
    // uses the values as they were when save was pressed.
    startDetached(
        [](QPointer<EpgAdjustmentModel> self, EpgService *guide, QString name, std::optional<QString> tvgId,
           std::optional<QString> chosen, int minutes) -> QCoro::Task<void> {
            bool saved = false;
            try {
                // An exception derived from std::exception leaves saved false, which later shows
                // the general error and keeps the dialog open.
                co_await guide->setAdjustment(name, tvgId, chosen, minutes);
                saved = true;
            } catch (const std::exception &) {
            }
            // The dialog may have gone while the write ran.
            if (!self)
                co_return;
            self->m_busy = false;
            emit self->busyChanged();
            if (saved) {
                self->setError({});
                emit self->finished(true);
            } else {
                self->setError(l10n().error());
            }
        }(self, m_guide, m_name, m_tvgId, m_chosen, *minutes),
        u"EPG adjustment: "_s);
}

int EpgAdjustmentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_listed.size()) + 1;
}

QVariant EpgAdjustmentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() > m_listed.size())
        return {};
    const bool automatic = index.row() == 0;
    const QString id = automatic ? QString() : m_listed[index.row() - 1];
    switch (role) {
    case ChannelIdRole: return id;
    case LabelRole: return automatic ? l10n().epgAutomatic() : id;
    // An empty optional equals no id, so with automatic matching none of the guide rows is marked.
    case SelectedRole: return automatic ? !m_chosen.has_value() : m_chosen == id;
    default: return {};
    }
}

QHash<int, QByteArray> EpgAdjustmentModel::roleNames() const
{
    return {{ChannelIdRole, "channelId"}, {LabelRole, "label"}, {SelectedRole, "selected"}};
}
