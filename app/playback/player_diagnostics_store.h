#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class BoxStore;

// The player's rebuffer and freeze notes (`live_rebuffer_last`, `last_video_freeze`). They
// change while streams play and belong to this device, so they live in the device-local box
// `player_diagnostics`: sign-out, cloud push and pull and backups never carry them, and a
// rebuffer never rewrites the synchronised `settings` box.
class PlayerDiagnosticsStore {
public:
    explicit PlayerDiagnosticsStore(BoxStore &boxes);
    ~PlayerDiagnosticsStore();

    // Stores the text; raises when the box cannot be opened or written.
    QCoro::Task<void> write(QString key, QString text);
    // The stored text. For a key this device has not written yet, the value an earlier
    // version left in the `settings` box (when that box is open). None when neither holds
    // a text.
    QCoro::Task<std::optional<QString>> read(QString key);

private:
    QCoro::Task<std::shared_ptr<Box>> box();

    BoxStore &m_boxes;
    std::shared_ptr<Box> m_box;
};
