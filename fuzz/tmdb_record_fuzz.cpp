// TMDB answers and stored TMDB records: JSON text from TMDB, the hosted cache or the local
// boxes. Read as a list page and as a person with credits; read as a record, a record that
// reads is written in its stored form, and that form must read back as an equal record that
// writes the same bytes.
#include "metadata/person_details.h"
#include "metadata/tmdb_models.h"
#include "platform/json.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QCborValue value;
    try {
        value = Json::parse(bytes);
    } catch (...) {
        return 0;
    }
    if (!value.isMap())
        return 0;
    (void)TmdbTrendingResponse::fromJson(value.toMap());
    if (const std::optional<PersonDetails> person = PersonDetails::fromJson(value.toMap())) {
        if (person->credits.size() > PersonDetails::kMaxCredits)
            std::abort();
        (void)person->movieCredits();
        (void)person->tvCredits();
        for (const PersonCredit &credit : person->credits)
            (void)credit.year();
    }
    const std::optional<TmdbContent> record = TmdbContent::fromJsonBytes(bytes);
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
