#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <cmath>

// Whether a value holds no infinity or NaN at any depth. JSON has no such numbers: the codec
// writes them as null, so only values without them can read back the same.
inline bool allFinite(const QCborValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        for (const QCborValue &element : value.toArray()) {
            if (!allFinite(element))
                return false;
        }
    }
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!allFinite(it.value()))
                return false;
        }
    }
    return true;
}
