#include "screens/details/detail_downloads.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"

#include <QCborMap>
#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace DetailDownloads {

QString formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return l10n().sizeCouldNotBeCalculated();
    static constexpr std::array<const char *, 9> kUnits{"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    // The unit by whole steps of 1024, so that no logarithm's rounding picks a wrong one.
    std::size_t unit = 0;
    qint64 whole = bytes;
    // The truncated count only picks the unit; the shown value is divided from the full count.
    // 1,536 bytes step once, to whole = 1 and unit = 1, and valueIn(1) gives 1.50 KB.
    while (whole >= 1024 && unit + 1 < kUnits.size()) {
        whole /= 1024;
        ++unit;
    }
    const auto valueIn = [bytes](std::size_t u) { return double(bytes) / std::pow(1024.0, double(u)); };
    double value = valueIn(unit);
    // 1023.999 KB shows as 1024.00: carry into the next unit.
    if (std::round(value * 100.0) >= 1024.0 * 100.0 && unit + 1 < kUnits.size())
        value = valueIn(++unit);
    return QString::number(value, 'f', 2) + u' ' + QString::fromLatin1(kUnits[unit]);
}

QString episodeName(const QString &series, int season, int position)
{
    return u"%1 - S%2E%3"_s.arg(series, QString::number(season), QString::number(position + 1));
}

qint64 placeholderId(const QString &itemId)
{
    const QByteArray digest = QCryptographicHash::hash(itemId.toUtf8(), QCryptographicHash::Sha256);
    // Keeps the low 52 bits of the digest's first eight bytes, a size that a double also holds
    // exactly, so the id survives a pass through a floating-point number.
    const quint64 bits = qFromBigEndian<quint64>(digest.constData()) & ((quint64(1) << 52) - 1);
    // The extra 1 keeps the result off zero: bits of 0 give -1, and the largest value gives -2^52.
    return -qint64(bits) - 1;
}

std::optional<TmdbContent> placeholderRecord(const QString &itemId, const QString &name,
                                             const std::optional<QString> &plot)
{
    if (!plot || plot->isEmpty())
        return std::nullopt;
    return TmdbContent::fromJson(QCborMap{{u"id"_s, placeholderId(itemId)},
                                          {u"title"_s, name},
                                          {u"name"_s, name},
                                          {u"overview"_s, *plot}});
}

ButtonState buttonState(const DownloadItem *item)
{
    if (!item)
        return {u"idle"_s, 0};
    if (item->status == u"failed")
        return {u"failed"_s, 0};
    if (item->status == u"completed")
        return {u"done"_s, 1};
    // std::clamp would let NaN through, so anything not finite becomes 0 first; infinity also ends
    // as 0, not as 1.
    const double progress = std::isfinite(item->progress) ? std::clamp(item->progress, 0.0, 1.0) : 0.0;
    return {item->status == u"downloading" ? u"downloading"_s : u"waiting"_s, progress};
}

Tap tapAction(const DownloadItem *item)
{
    if (!item || item->status == u"failed")
        return Tap::ask;
    if (item->status == u"completed")
        return Tap::nothing;
    return item->status == u"downloading" ? Tap::pause : Tap::resume;
}

} // namespace DetailDownloads

// One open question, owned jointly by the model and the waiting coroutine, so the coroutine can
// still read the value after the model has dropped its reference or been destroyed.
struct DownloadDialogModel::Pending {
    OneShot done;
    std::optional<int> value;
};

DownloadDialogModel::~DownloadDialogModel()
{
    // Releases a waiting flow with no answer.
    if (m_pending)
        m_pending->done.complete();
}

void DownloadDialogModel::show(const QString &kind, const QString &title, const QString &message,
                               const QVariantList &options)
{
    m_kind = kind;
    m_title = title;
    m_message = message;
    m_options = options;
    emit changed();
}

void DownloadDialogModel::finish(std::optional<int> value)
{
    // The field is emptied before changed() is emitted and the flow is woken: a new question
    // opened from either place then keeps its own m_pending.
    std::shared_ptr<Pending> pending = std::move(m_pending);
    m_pending.reset();
    show({}, {}, {}, {});
    if (pending) {
        // Must be set before complete(), since the released flow reads it.
        pending->value = value;
        pending->done.complete();
    }
}

QCoro::Task<std::optional<int>> DownloadDialogModel::choose(QString title, QVariantList options)
{
    finish(std::nullopt); // a dialog still open answers nothing
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    show(u"choose"_s, title, {}, options);
    co_await pending->done.wait();
    co_return pending->value;
}

QCoro::Task<std::optional<bool>> DownloadDialogModel::confirm(QString title, QString message)
{
    finish(std::nullopt);
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    show(u"confirm"_s, title, message, {});
    co_await pending->done.wait();
    // Keeps a dismissal (no value) apart from an answered no (0).
    if (!pending->value)
        co_return std::nullopt;
    co_return *pending->value != 0;
}

void DownloadDialogModel::setBusy(bool busy)
{
    // Turning busy off clears the dialog only while the spinner is what it shows, so a late call
    // cannot wipe a question opened meanwhile.
    if (busy)
        show(u"busy"_s, {}, {}, {});
    else if (m_kind == u"busy")
        show({}, {}, {}, {});
}

void DownloadDialogModel::pick(int index)
{
    // The bounds check keeps the answer a valid position in the offered list; askSourceAndSize()
    // uses it as an index into its sources.
    if (m_kind == u"choose" && index >= 0 && index < m_options.size())
        finish(index);
}

void DownloadDialogModel::answer(bool yes)
{
    if (m_kind == u"confirm")
        finish(yes ? 1 : 0);
}

void DownloadDialogModel::dismiss()
{
    // While the spinner shows, a dismissal changes nothing.
    if (m_kind == u"choose" || m_kind == u"confirm")
        finish(std::nullopt);
}

QCoro::Task<std::optional<M3UChannel>> DetailDownloads::askSourceAndSize(QPointer<DownloadDialogModel> dialog,
                                                                         Questions questions)
{
    // A missing stillShown counts as a closed page, so the flow then ends before its first
    // question.
    const auto shown = [&] { return dialog && questions.stillShown && questions.stillShown(); };
    if (questions.sources.isEmpty() || !shown())
        co_return std::nullopt;
    M3UChannel chosen = questions.sources.first();
    if (questions.sources.size() > 1) {
        QVariantList options;
        for (const M3UChannel &source : std::as_const(questions.sources))
            options.append(QVariantMap{{u"name"_s, source.name()},
                                       {u"group"_s, source.group()},
                                       {u"current"_s, source.url() == questions.currentUrl}});
        const QString title = l10n().sources(questions.sources.size());
        const std::optional<int> picked = co_await dialog->choose(title, options);
        if (!picked || !shown())
            co_return std::nullopt;
        chosen = questions.sources.at(*picked);
    }

    std::optional<qint64> bytes;
    if (questions.contentLength) {
        dialog->setBusy(true);
        const QString url = chosen.url();
        bytes = co_await questions.contentLength(url);
        if (!shown())
            co_return std::nullopt;
        dialog->setBusy(false);
    }
    // A size of 0 or less is treated like a missing one, which keeps formatBytes()'s fallback text
    // out of the size question.
    const QString message = bytes && *bytes > 0 ? questions.sizeMessage(formatBytes(*bytes))
                                                : questions.unknownSizeMessage;
    const QString title = l10n().downloadConfirmation();
    const std::optional<bool> yes = co_await dialog->confirm(title, message);
    if (!yes || !*yes || !shown())
        co_return std::nullopt;
    co_return chosen;
}
