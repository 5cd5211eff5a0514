#pragma once

#include "guide/epg_program.h"
#include "playback/player_session.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/sync_wait.h"

#include <QList>
#include <memory>

// What tests of the player session (and of the pages over it) share.

// A guide that gives every channel the programmes the test sets.
class FakeProgramGuide : public ProgramGuide {
public:
    QList<EpgProgram> programmes;
    QList<EpgProgram> programsForChannel(const QString &, const std::optional<QString> &) const override
    {
        return programmes;
    }
};

// Opens the boxes a session keeps its settings and history in, from `store`, into `services`.
inline void openSessionBoxes(BoxStore &store, PlayerSession::Services &services)
{
    services.settings = syncWait(store.openBox(Storage::Boxes::settings.name));
    services.history = syncWait(store.openBox(Storage::Boxes::history.name));
    services.historyMeta = syncWait(store.openBox(Storage::Boxes::historyMeta.name));
    services.historyTs = syncWait(store.openBox(Storage::Boxes::historyTs.name));
    services.durations = syncWait(store.openBox(Storage::Boxes::durations.name));
}
