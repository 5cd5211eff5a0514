#include "guide/epg_disk_form.h"

#include "guide/xmltv_reader.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/json_stream.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// Flushes to the device in large pieces: one write call per programme would cost more than
// the text it writes.
class PieceWriter {
public:
    explicit PieceWriter(QIODevice &out) : m_out(out) { m_buffer.reserve(kPiece + 4096); }

    void raw(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kPiece)
            flush();
    }
    void raw(char c) { m_buffer.append(c); }

    // A JSON string from UTF-8 bytes: only what JSON requires is escaped.
    void string(QByteArrayView utf8)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_buffer.append('"');
        qsizetype plainFrom = 0;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const uchar c = uchar(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_buffer.append(utf8.sliced(plainFrom, i - plainFrom));
            plainFrom = i + 1;
            switch (c) {
            case '"': m_buffer.append("\\\""); break;
            case '\\': m_buffer.append("\\\\"); break;
            case '\n': m_buffer.append("\\n"); break;
            case '\r': m_buffer.append("\\r"); break;
            case '\t': m_buffer.append("\\t"); break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                m_buffer.append(escape, 6);
            }
            }
        }
        m_buffer.append(utf8.sliced(plainFrom));
        m_buffer.append('"');
        if (m_buffer.size() >= kPiece)
            flush();
    }
    void string(const QString &text) { string(QByteArrayView(text.toUtf8())); }
    void number(qint64 value) { m_buffer.append(QByteArray::number(value)); }

    bool flush()
    {
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
            m_failed = true;
        m_buffer.clear();
        return !m_failed;
    }

private:
    static constexpr qsizetype kPiece = 1 << 20;
    QIODevice &m_out;
    QByteArray m_buffer;
    bool m_failed = false;
};

constexpr QByteArrayView kUntitled = "Bilinmeyen Program";

} // namespace

namespace EpgDiskForm {

bool write(const EpgGuideStore &guide, QIODevice &out)
{
    PieceWriter w(out);
    w.raw("{\"c\":{");
    for (int channel = 0; channel < guide.channelCount(); ++channel) {
        if (channel > 0)
            w.raw(',');
        w.string(guide.channelId(channel));
        w.raw(":[");
        const qsizetype count = guide.programmeCount(channel);
        for (qsizetype i = 0; i < count; ++i) {
            const EpgGuideStore::Programme &p = guide.programmeAt(channel, i);
            w.raw(i > 0 ? ",[" : "[");
            w.string(guide.title(channel, i));
            w.raw(',');
            w.string(guide.description(channel, i));
            w.raw(',');
            w.number(p.startMs);
            w.raw(',');
            w.number(p.endMs);
            w.raw(']');
        }
        w.raw(']');
    }
    w.raw("},\"n\":{");
    bool first = true;
    for (const auto &[id, names] : guide.displayNames()) {
        if (!guide.contains(id))
            continue;
        if (!first)
            w.raw(',');
        first = false;
        w.string(id);
        w.raw(":[");
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i > 0)
                w.raw(',');
            w.string(names[i]);
        }
        w.raw(']');
    }
    w.raw("}}");
    return w.flush();
}

std::optional<QString> writeFile(const EpgGuideStore &guide, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!write(guide, file)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

EpgParseResult decode(QByteArray bytes, qint64 nowMs, int maxChannels)
{
    const qint64 windowStart = nowMs - XmltvReader::kWindowBeforeMs;
    const qint64 windowEnd = nowMs + XmltvReader::kWindowAfterMs;
    const XmltvLimits limits;
    EpgGuideStoreBuilder builder(maxChannels);
    EpgParseResult result;
    result.inputBytes = bytes.size();
    result.documentBytes = bytes.size();
    Json::Limits jsonLimits;
    jsonLimits.maxBytes = std::numeric_limits<qsizetype>::max() / 2;
    jsonLimits.maxDepth = 8;
    try {
        const bool object = Json::readObject(
            std::move(bytes),
            [&](QByteArrayView key, Json::StreamValue &value) {
                if (value.isNull())
                    return;
                if (key == "c") {
                    value.readMembers([&](QByteArrayView channelId, Json::StreamValue &programmes) {
                        if (programmes.isNull())
                            return;
                        const std::string_view id(channelId.data(), size_t(channelId.size()));
                        programmes.readElements([&](Json::StreamValue &entry) {
                            QByteArrayView title;
                            QByteArrayView description;
                            qint64 startMs = 0;
                            qint64 endMs = 0;
                            int field = 0;
                            entry.readElements([&](Json::StreamValue &element) {
                                switch (field++) {
                                case 0: title = element.readUtf8(); break;
                                case 1: description = element.readUtf8(); break;
                                case 2: startMs = element.readInt(); break;
                                case 3: endMs = element.readInt(); break;
                                default: break;
                                }
                            });
                            if (field < 4)
                                throw FormatError(u"Expected a programme of four elements for channel \"%1\""_s.arg(
                                    QString::fromUtf8(channelId)));
                            if (endMs < windowStart || startMs > windowEnd)
                                return;
                            // The reader never stores an empty title; a hand-edited file might.
                            if (title.isEmpty())
                                title = kUntitled;
                            builder.addProgramme(id, startMs, endMs, std::string_view(title.data(), size_t(title.size())),
                                                 std::string_view(description.data(), size_t(description.size())));
                        });
                    });
                } else if (key == "n") {
                    value.readMembers([&](QByteArrayView channelId, Json::StreamValue &names) {
                        if (names.kind() != Json::StreamValue::Kind::List)
                            return;
                        const std::string_view id(channelId.data(), size_t(channelId.size()));
                        names.readElements([&](Json::StreamValue &name) {
                            const QCborValue text = name.value();
                            if (const std::optional<QString> written = Json::textOf(text))
                                builder.addDisplayName(id, written->trimmed(), limits.maxNamesPerChannel,
                                                       limits.maxNamedChannels);
                        });
                    });
                }
            },
            {}, jsonLimits);
        if (!object)
            result.error = u"Expected a JSON object"_s;
    } catch (const FormatError &error) {
        result.error = error.message();
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    result.refusedProgrammes = builder.refusedProgrammes();
    result.guide = builder.build();
    return result;
}

EpgParseResult decodeFile(const QString &path, qint64 nowMs, qint64 maxBytes)
{
    QFile file(path);
    EpgParseResult result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.size() > maxBytes) {
        result.error = u"File too large"_s;
        return result;
    }
    // Spare room at the end lets the JSON reader pad the text in place instead of copying it.
    QByteArray bytes;
    bytes.reserve(file.size() + 64);
    bytes.resize(file.size());
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
        result.error = file.errorString();
        return result;
    }
    return decode(std::move(bytes), nowMs);
}

} // namespace EpgDiskForm
