#!/usr/bin/env bash
# Fails when any given binary needs a Qt GUI, QML or Quick library, directly or through
# the libraries it loads.
set -u
status=0
for binary in "$@"; do
  found=$(ldd "$binary" | grep -oE 'libQt6(Gui|Qml|Quick|OpenGL|Svg)[A-Za-z0-9]*\.so' | sort -u)
  if [ -n "$found" ]; then
    echo "$binary needs:" $found
    status=1
  fi
done
exit $status
