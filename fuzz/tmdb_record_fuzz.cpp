// TMDB answers and stored TMDB records: JSON text from TMDB, the hosted cache or the local
// boxes. Read as a list page and as a person with credits; read as a record, a record that
// reads is written in its stored form, and that form must read back as an equal record that
// writes the same bytes. Records and list pages read straight from the text must be what the
// codec's map of the same text reads as.
#include "metadata/person_details.h"
#include "metadata/tmdb_models.h"
#include "platform/format_error.h"
#include "platform/json.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QCborValue value;
    try {
        value = Json::parse(bytes);
    } catch (const FormatError &e) {
        // The codec refuses the text: so must the direct readers. (It also refuses, for its
        // own cost's sake, an object of over 4,096 members with a key that begins with U+FEFF,
        // which the direct readers need not build.)
        if (!e.message().contains(u"too many members"_s)
            && (TmdbContent::fromJsonBytes(bytes) || TmdbTrendingResponse::fromJsonBytes(bytes)))
            std::abort();
        return 0;
    }
    if (!value.isMap()) {
        if (TmdbContent::fromJsonBytes(bytes) || TmdbTrendingResponse::fromJsonBytes(bytes))
            std::abort();
        return 0;
    }
    const std::optional<TmdbTrendingResponse> page = TmdbTrendingResponse::fromJson(value.toMap());
    const std::optional<TmdbTrendingResponse> pageFromText = TmdbTrendingResponse::fromJsonBytes(bytes);
    if (page.has_value() != pageFromText.has_value() || (page && page->results != pageFromText->results))
        std::abort();
    if (const std::optional<PersonDetails> person = PersonDetails::fromJson(value.toMap())) {
        if (person->credits.size() > PersonDetails::kMaxCredits)
            std::abort();
        (void)person->movieCredits();
        (void)person->tvCredits();
        for (const PersonCredit &credit : person->credits)
            (void)credit.year();
    }
    const std::optional<TmdbContent> record = TmdbContent::fromJsonBytes(bytes);
    if (record != TmdbContent::fromJson(value.toMap()))
        std::abort();
    if (!record)
        return 0;
    const QByteArray written = Json::write(record->toJson());
    QString error;
    const std::optional<TmdbContent> again = TmdbContent::fromJsonBytes(written, &error);
    if (!again || !(*again == *record))
        std::abort();
    if (Json::write(again->toJson()) != written)
        std::abort();
    (void)record->displayName();
    return 0;
}
