/*
 * Keeps one PIN in the settings box and leaves hashing and miss counting to PinSecurity. savePin
 * and check take the PIN as given; fourDigits is the separate step that validates typed text. Both
 * coroutines copy what they need out of the object before they first suspend, so they do not touch
 * its members afterwards.
 */
#include "profiles/parental_pin.h"

#include "platform/clock.h"
#include "platform/unicode_text.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QPointer>
#include <algorithm>

ParentalPin::ParentalPin(std::shared_ptr<Box> settings, PinSecurity::ChecksInProgress &running, const Clock &clock)
    : m_settings(std::move(settings)), m_running(running), m_clock(clock)
{
}

// A value that is not a string reads as empty, so hasPin is then false and check matches whatever
// is entered.
QString ParentalPin::stored() const
{
    const QCborValue value = m_settings->get(Storage::Settings::parentalPinHash.name);
    return value.isString() ? value.toString() : QString();
}

bool ParentalPin::hasPin() const { return !stored().isEmpty(); }

QCoro::Task<void> ParentalPin::savePin(QString pin)
{
    const std::shared_ptr<Box> settings = m_settings;
    const QString hashed = co_await PinSecurity::hash(std::move(pin));
    co_await settings->put(Storage::Settings::parentalPinHash.name, hashed);
}

std::optional<QString> ParentalPin::fourDigits(const QString &typed)
{
    // Trimming comes first, so 1234 with spaces around it passes, while 123 or 12a4 gives nothing.
    const QString pin = UnicodeText::trimmed(typed);
    if (pin.size() != 4)
        return std::nullopt;
    for (const QChar c : pin) {
        if (!UnicodeText::isAsciiDigit(c.unicode()))
            return std::nullopt;
    }
    return pin;
}

bool ParentalPin::isBlocked() const
{
    return PinSecurity::isBlocked(*m_settings, QString::fromLatin1(kScope), m_clock.epochMs());
}

QCoro::Task<ParentalPin::Result> ParentalPin::check(QString pin)
{
    const QString current = stored();
    if (current.isEmpty())
        co_return Result::match;
    // Only values that outlive this object are used after the first suspension.
    const std::shared_ptr<Box> settings = m_settings;
    const Clock &clock = m_clock;
    // Older installations stored the PIN plain or as its SHA-256 hex digest; the stored form
    // tells which comparison applies, so both keep working until the first right entry.
    const bool digest = current.size() == 64
                        && std::all_of(current.begin(), current.end(), [](QChar c) {
                               // Lower-case hex only, the form the entered PIN's digest takes when
                               // the two are compared as text.
                               return UnicodeText::isAsciiDigit(c.unicode()) || (c >= u'a' && c <= u'f');
                           });
    const bool ok =
        co_await PinSecurity::check(pin, current, *settings, QString::fromLatin1(kScope), m_running, digest, clock);
    // A false result also covers a lock-out and an overlapping check, so the block is read again
    // to tell them apart; an overlapping check outside a lock-out reports a miss.
    if (!ok)
        co_return PinSecurity::isBlocked(*settings, QString::fromLatin1(kScope), clock.epochMs()) ? Result::blocked
                                                                                                    : Result::miss;
    // The entry has just matched, so its hash can replace the older form. The check above received
    // a copy, which leaves pin intact for this.
    if (!current.startsWith(QLatin1StringView(PinSecurity::kHashPrefix))) {
        const QString hashed = co_await PinSecurity::hash(pin);
        co_await settings->put(Storage::Settings::parentalPinHash.name, hashed);
    }
    co_return Result::match;
}
