#include "guide/recording_plan.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

std::optional<QDateTime> readUtc(const QCborValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

} // namespace

std::optional<RecordingPlan> RecordingPlan::fromJson(const QCborMap &map)
{
    RecordingPlan plan;
    const QCborValue id = map.value("id"_L1), name = map.value("name"_L1), url = map.value("url"_L1),
                     logo = map.value("logo"_L1), status = map.value("status"_L1), maxBytes = map.value("maxBytes"_L1);
    if (!id.isString() || !name.isString() || !url.isString() || !logo.isString() || !status.isString()
        || !maxBytes.isInteger())
        return std::nullopt;
    const auto start = readUtc(map.value("start"_L1));
    const auto end = readUtc(map.value("end"_L1));
    if (!start || !end)
        return std::nullopt;
    plan.id = id.toString();
    plan.name = name.toString();
    plan.url = url.toString();
    plan.logo = logo.toString();
    plan.status = status.toString();
    plan.start = *start;
    plan.end = *end;
    plan.maxBytes = maxBytes.toInteger();
    return plan;
}

QCborMap RecordingPlan::toJson(const std::optional<QString> &state) const
{
    QCborMap map;
    map.insert("id"_L1, id);
    map.insert("name"_L1, name);
    map.insert("url"_L1, url);
    map.insert("logo"_L1, logo);
    map.insert("start"_L1, start.toUTC().toString(Qt::ISODateWithMs));
    map.insert("end"_L1, end.toUTC().toString(Qt::ISODateWithMs));
    map.insert("maxBytes"_L1, maxBytes);
    map.insert("status"_L1, state.value_or(status));
    return map;
}

bool RecordingPlan::supports(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return (scheme == u"http"_s || scheme == u"https"_s) && !parsed.host().isEmpty()
           && parsed.path().toLower().endsWith(u".ts"_s);
}

bool RecordingPlan::valid(const QDateTime &now) const
{
    return supports(url) && end > start && end > now && start.msecsTo(end) <= kMaxLengthMs && maxBytes >= kMinBytes
           && maxBytes <= kMaxBytes;
}

QString RecordingPlan::stateAt(const QDateTime &now) const
{
    if (status != u"scheduled"_s)
        return status;
    if (now < start)
        return u"scheduled"_s;
    if (now < end && start.msecsTo(now) <= kStartGraceMs)
        return u"due"_s;
    return u"missed"_s;
}

bool RecordingPlan::overlaps(const RecordingPlan &other) const
{
    return start < other.end && end > other.start;
}
