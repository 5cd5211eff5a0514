/*
 * Reads cached TMDB data from the hosted backend and hands back the `data_json` map of a single
 * row. Both reads build a query, pass the answer through one check that sorts it into a row, no
 * row or an error, and then test the fields they use. A missing row is a quiet miss, an error is
 * logged, and the caller sees none for both. Only the read by language looks at the age of the
 * row.
 */
#include "metadata/supabase_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"

#include <QCborArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The one row a read expects: none for no rows, an error text for anything else odd.
struct OneRow {
    // Three outcomes: a row, an error text, or neither when the table has no such row. Callers
    // test `error` first.
    std::optional<QCborMap> row;
    QString error;
};

OneRow oneRowOf(const BackendResult &result)
{
    // A failure without a text is reported by its status, such as "HTTP 503", so that `error` is
    // never empty for it.
    if (!result.ok)
        return {std::nullopt, result.error.isEmpty() ? u"HTTP "_s + QString::number(result.status) : result.error};
    if (!result.data.isArray())
        return {std::nullopt, u"the answer is not a list of rows"_s};
    const QCborArray rows = result.data.toArray();
    if (rows.isEmpty())
        return {};
    if (rows.size() > 1)
        return {std::nullopt, u"more than one row"_s};
    if (!rows.first().isMap())
        return {std::nullopt, u"the row is not a map"_s};
    return {rows.first().toMap(), {}};
}

} // namespace

SupabaseService::SupabaseService(BackendClient *backend, const Clock &clock) : m_backend(backend), m_clock(clock) {}

std::optional<QDateTime> SupabaseService::parseLastUpdated(const QString &text)
{
    static const QRegularExpression form(
        uR"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})?$)"_s);
    // The groups are date, time, fraction and zone; the last two may be missing and are then
    // empty.
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Qt reads milliseconds only: longer fractions are cut, shorter ones padded.
    const QString fraction = QString(match.captured(3) + u"000"_s).left(3);
    // "2026-12-01 10:00:00.123456+0300" has fraction "123" and a zone of five characters, which
    // becomes "+03:00"; "+03:00" and "Z" have other lengths and stay as they are.
    QString zone = match.captured(4);
    if (zone.isEmpty())
        zone = u"Z"_s;
    else if (zone.size() == 5)
        zone.insert(3, u':');
    const QDateTime time = QDateTime::fromString(
        match.captured(1) + u'T' + match.captured(2) + u'.' + fraction + zone, Qt::ISODateWithMs);
    // The pattern checks digits, not ranges, so a month 13 gets this far and is refused here.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QCoro::Task<std::optional<QCborMap>> SupabaseService::getCache(QString table, qint64 tmdbId, QString language)
{
    if (!m_backend || !m_backend->isConfigured())
        co_return std::nullopt;
    // Captures the parameters by reference, which holds because they live in the coroutine's frame
    // until it ends.
    auto fail = [&](const QString &error) {
        logLine(u"Supabase Get Cache Error ("_s + table + u", "_s + QString::number(tmdbId) + u"): "_s + error);
    };
    TableQuery query{table, u"data_json,last_updated"_s};
    query.eq(u"tmdb_id"_s, QString::number(tmdbId)).eq(u"language"_s, language);
    query.limit = 2; // a second row is an error, not a choice
    const OneRow read = oneRowOf(co_await m_backend->select(query));
    if (!read.error.isEmpty()) {
        fail(read.error);
        co_return std::nullopt;
    }
    if (!read.row)
        co_return std::nullopt;
    const QCborValue updated = read.row->value("last_updated"_L1);
    const std::optional<QDateTime> time = updated.isString() ? parseLastUpdated(updated.toString()) : std::nullopt;
    if (!time) {
        fail(u"unreadable last_updated"_s);
        co_return std::nullopt;
    }
    const QCborValue data = read.row->value("data_json"_L1);
    if (!data.isMap()) {
        fail(u"data_json is not a map"_s);
        co_return std::nullopt;
    }
    // The division drops the part of a day: 7 days and 23 hours count as 7 and pass, 8 full days
    // do not. A time ahead of the local clock gives zero or less and counts as fresh.
    const qint64 wholeDays = (m_clock.epochMs() - time->toMSecsSinceEpoch()) / 86'400'000;
    if (wholeDays > kMaxAgeDays)
        co_return std::nullopt;
    co_return data.toMap();
}

QCoro::Task<std::optional<QCborMap>> SupabaseService::getImageCache(qint64 tmdbId, QString type)
{
    if (!m_backend || !m_backend->isConfigured())
        co_return std::nullopt;
    TableQuery query{u"tmdb_cache_images"_s, u"data_json,last_updated"_s};
    query.eq(u"tmdb_id"_s, QString::number(tmdbId)).eq(u"type"_s, type);
    query.limit = 2;
    const OneRow read = oneRowOf(co_await m_backend->select(query));
    // A copy, so that a `data_json` of the wrong kind can be reported through the same log line as
    // a failed read.
    QString error = read.error;
    if (error.isEmpty() && read.row && !read.row->value("data_json"_L1).isMap())
        error = u"data_json is not a map"_s;
    if (!error.isEmpty()) {
        logLine(u"Supabase Get Image Cache Error: "_s + error);
        co_return std::nullopt;
    }
    if (!read.row)
        co_return std::nullopt;
    co_return read.row->value("data_json"_L1).toMap();
}
