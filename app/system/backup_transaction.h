#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "storage/box_store.h"

// Replaces the contents of several boxes as one unit. Before the first box changes, a full
// copy of every box to be replaced goes into the journal box under `rollback` and is
// flushed; it is deleted only once the new contents and the commit action are on disk. A
// restore that fails is undone at once; one cut short by the process ending is undone by
// `recover` at the next start, before anything reads the boxes.
class BackupTransaction {
public:
    using NamedBoxes = QList<std::pair<QString, std::shared_ptr<Box>>>;
    using Replacements = QList<std::pair<QString, BoxEntries>>;
    using CommitAction = std::function<QCoro::Task<void>()>;

    // Replaces each named box's entries by its replacement, in order, then runs `commit`.
    // Every replaced box must be among `boxes`. On failure the boxes are rolled back and the
    // error of the failed step is raised again.
    static QCoro::Task<void> restore(NamedBoxes boxes, std::shared_ptr<Box> journal, Replacements replacements,
                                     CommitAction commit);
    // Undoes an interrupted restore: puts every saved box back and deletes the journal key.
    // A saved box that is not among `boxes` raises StateError "Missing recovery box <name>".
    static QCoro::Task<void> recover(NamedBoxes boxes, std::shared_ptr<Box> journal);

    // A map of a box's entries (unique keys) in their order. QCborMap::insert looks every key
    // up, so a box of 20,000 entries built key by key costs seconds; a map read from CBOR is
    // built in one pass, so the keys go in that way and the values are then put in place. Qt
    // drops a leading U+FEFF when it reads a text from CBOR: such boxes go key by key.
    static QCborMap mapOf(const BoxEntries &entries);
};
