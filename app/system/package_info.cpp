/*
 * Wraps two build macros, which must expand to string literals.
 */
#include "system/package_info.h"

PackageInfo PackageInfo::current()
{
    return {QStringLiteral(TIVALO_VERSION), QStringLiteral(TIVALO_BUILD_NUMBER)};
}
