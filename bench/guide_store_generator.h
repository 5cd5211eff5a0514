#pragma once

// Builds a sealed guide store straight from generated programmes, without XMLTV in between:
// `channels` channels named `<idPrefix><n>`, each filled from `from` for `days` days with
// programmes of 45 to 210 minutes titled with one to four of the generator's words.
// Deterministic for the seed.

#include "guide/epg_guide_store.h"
#include "playlist_generator.h"

#include <memory>
#include <string>

namespace GuideStoreGenerator {

inline std::shared_ptr<const EpgGuideStore> build(qint64 from, int channels, int days, const std::string &idPrefix,
                                                  const std::string &description, std::uint64_t seed = 7)
{
    PlaylistGenerator::Random random(seed);
    EpgGuideStoreBuilder builder;
    const qint64 end = from + qint64(days) * 86'400'000;
    for (int c = 0; c < channels; ++c) {
        const std::string id = idPrefix + std::to_string(c);
        qint64 at = from;
        while (at < end) {
            const qint64 next = at + (45 + random.below(166)) * 60'000LL;
            std::string title;
            const int words = 1 + random.below(4);
            for (int w = 0; w < words; ++w) {
                if (w)
                    title += ' ';
                title += random.pick(PlaylistGenerator::kWords);
            }
            builder.addProgramme(id, at, next, title, description);
            at = next;
        }
    }
    return builder.build();
}

} // namespace GuideStoreGenerator
