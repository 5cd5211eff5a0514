/*
 * Answers each rating request with none and ignores the id.
 */
#include "metadata/omdb_service.h"

QCoro::Task<std::optional<ImdbRating>> OmdbService::getRating(QString)
{
    co_return std::nullopt;
}
