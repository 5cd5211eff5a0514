#pragma once

#include "guide/epg_guide_store.h"

#include <QString>
#include <memory>

// What reading one guide source gave.
struct EpgParseResult {
    // The programmes and display names read; never null, empty when nothing was read.
    std::shared_ptr<const EpgGuideStore> guide = std::make_shared<const EpgGuideStore>();
    // The whole document arrived and was read to its end: every byte the server announced,
    // every gzip member's trailer, the XML document closed. Only a complete result may stand
    // for the source in the disk cache; a partial one is still worth showing.
    bool complete = false;
    QString error;           // why the reading stopped early; empty when it did not
    qint64 inputBytes = 0;   // bytes as they came (compressed or not)
    qint64 documentBytes = 0; // bytes of the XML document (inflated)
    qsizetype refusedProgrammes = 0; // programmes of channels beyond the channel limit
};
