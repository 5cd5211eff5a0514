#pragma once

#include <QString>

// The running program's version and build number, as texts ("1.6.0", "110").
struct PackageInfo {
    QString version;
    QString buildNumber;

    static PackageInfo current(); // from the build settings
};
