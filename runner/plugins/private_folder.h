#pragma once

#include <QString>

// Creates the folder `path` with its missing parents, each one owner-only (0700) whatever
// the umask, and makes `path` itself owner-only; folders that were there keep their mode.
// Never follows a link at `path`. True when `path` is a folder afterwards. (The program
// loads the core library only later, so its plugins carry their own.)
bool makeOwnerOnlyFolder(const QString &path);
