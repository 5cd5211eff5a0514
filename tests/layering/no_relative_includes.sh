#!/usr/bin/env bash
# Fails when a file of the core reaches past its own folders with a relative or absolute
# include path: the core's include root only holds its own folders, and "../" would
# walk around that.
set -u
app="$1"
found=$(grep -rnE '^\s*#\s*include\s*"(\.\./|/)' "$app"/platform "$app"/models "$app"/providers "$app"/services "$app"/l10n \
  --include='*.h' --include='*.cpp')
if [ -n "$found" ]; then
  echo "$found"
  exit 1
fi
