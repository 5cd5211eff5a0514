#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// This installation's device id: a version 4 UUID made from 16 secure random bytes the
// first time it is asked for, stored in the settings key `tivalo_device_uuid` and kept in
// memory from then on.
class DeviceIdentity {
public:
    // Where the id is kept: one key of the settings box.
    class Storage {
    public:
        virtual ~Storage() = default;
        virtual std::optional<QString> read() = 0;
        virtual QCoro::Task<void> write(QString id) = 0;
    };

    // Chooses the storage and forgets any id held in memory; start-up calls it once the
    // settings box is open.
    void install(std::shared_ptr<Storage> storage);

    // The id; created and stored (awaited) on first use. None, with a log line, when no
    // storage is installed, secure random bytes cannot be had or storing fails; the next
    // call then tries to store the same id again.
    QCoro::Task<std::optional<QString>> currentId();

private:
    std::shared_ptr<Storage> m_storage;
    QString m_id;          // the id of this installation once known
    bool m_stored = false; // whether m_id is known to be in the settings box
};
