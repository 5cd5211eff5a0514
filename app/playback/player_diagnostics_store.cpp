/*
 * Keeps short texts by key in a device-local box that is opened on first use. Both write and read
 * go through box(), which reuses its cached box while that is open, then one the store already has
 * open, and opens it only when neither exists.
 */
#include "playback/player_diagnostics_store.h"

#include "storage/box_store.h"
#include "storage/storage_schema.h"

PlayerDiagnosticsStore::PlayerDiagnosticsStore(BoxStore &boxes) : m_boxes(boxes) {}

PlayerDiagnosticsStore::~PlayerDiagnosticsStore() = default;

QCoro::Task<std::shared_ptr<Box>> PlayerDiagnosticsStore::box()
{
    if (m_box && m_box->isOpen())
        co_return m_box;
    const QString name = Storage::Boxes::playerDiagnostics.name;
    std::shared_ptr<Box> opened = m_boxes.openedBox(name);
    if (!opened)
        opened = co_await m_boxes.openBox(name);
    m_box = opened;
    co_return opened;
}

QCoro::Task<void> PlayerDiagnosticsStore::write(QString key, QString text)
{
    const std::shared_ptr<Box> target = co_await box();
    QCborValue value(text); // named: no temporary inside the awaited expression
    co_await target->put(key, std::move(value));
}

QCoro::Task<std::optional<QString>> PlayerDiagnosticsStore::read(QString key)
{
    const std::shared_ptr<Box> source = co_await box();
    QCborValue value = source->get(key);
    if (value.isUndefined() || value.isNull()) {
        if (const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name))
            value = settings->get(key);
    }
    // A value of another type reads as none. One found in the device's own box also ends the
    // search: only a missing or null value leads on to the settings box.
    if (!value.isString())
        co_return std::nullopt;
    co_return value.toString();
}
