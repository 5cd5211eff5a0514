#pragma once

#include <QStringView>

// Tells adult category names, for profiles that must not see them.
class ParentalFilter {
public:
    // True when the lower-cased name contains one of the adult keywords, or one of the short
    // words "sex", "xxx", "porn", "nsfw", "18+" or "+18" with neither a letter nor a digit
    // directly before or after it (so "Sussex" is not adult). Safe on any thread.
    static bool isAdultName(QStringView name);
};
