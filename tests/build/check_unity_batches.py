#!/usr/bin/env python3
"""Fails when two files compiled in one unity batch define the same file-scope name.

A unity batch is one translation unit, so the anonymous namespaces of its files are one
namespace. Two helpers of the same name either fail to compile (a redefinition) or, worse,
overload each other, and a call meant for one file's helper can quietly take the other's
(`series(name, u"id"_s)` picking a neighbour's `series(name, group)`). This check is
stricter than the compiler: any shared name fails, with the files and what to do.

  check_unity_batches.py <build folder>
"""
import collections
import os
import re
import sys

# A file-scope declaration: a type, or a function or constant, at the start of a line.
TYPE = re.compile(r'^(?:template\s*<.*>\s*)?(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)\b(?!\s*;)')
FUNCTION_OR_VALUE = re.compile(
    r'^(?:(?:static|inline|constexpr|const|constinit|thread_local)\s+)*'
    r'(?!return\b|using\b|typedef\b|namespace\b|template\b|TEST)'
    r'[\w:<>,\s\*&]+?[\s\*&](\w+)\s*(?:\(|=|\{|\[)')
ALIAS = re.compile(r'^using\s+(\w+)\s*=')
MACRO = re.compile(r'^#\s*define\s+(\w+)')


def file_scope_names(path):
    """Names a test file declares in its anonymous namespaces or as static, and its macros."""
    names = set()
    depth = 0
    anonymous = []  # brace depths at which an anonymous namespace opened
    for line in open(path, encoding='utf-8', errors='replace'):
        text = line.rstrip('\n')
        macro = MACRO.match(text)
        if macro and not text.rstrip().endswith('_H'):
            names.add('macro ' + macro.group(1))
        if re.match(r'^namespace\s*\{', text):
            anonymous.append(depth)
        at_file_scope = anonymous and depth == anonymous[-1] + 1
        if (at_file_scope or (depth == 0 and text.startswith('static '))) \
                and not text.startswith((' ', '\t', '}', '#', '/')):
            for pattern in (TYPE, ALIAS, FUNCTION_OR_VALUE):
                match = pattern.match(text)
                if match and match.group(1) != 'operator':
                    names.add(match.group(1))
                    break
        depth += text.count('{') - text.count('}')
        if anonymous and depth <= anonymous[-1]:
            anonymous.pop()
    return names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    faults = []
    # The batches the build compiles now (CMake leaves old ones behind when batches shrink).
    build = sys.argv[1]
    manifest = open(os.path.join(build, 'build.ninja'), encoding='utf-8', errors='replace').read()
    batches = sorted(set(re.findall(r'[^\s|:]*\.dir/Unity/unity_\d+_cxx\.cxx(?=[\s|:])', manifest)))
    batches = [b if os.path.isabs(b) else os.path.join(build, b) for b in batches]
    batches = [b for b in batches if os.path.exists(b)]
    if not batches:
        sys.exit(f'no unity batches in {build}')
    for batch in batches:
        # Generated files (the QML byte code) define names of their own, one per file.
        files = [f for f in re.findall(r'#include "([^"]+)"', open(batch, encoding='utf-8').read())
                 if '/.rcc/' not in f]
        owners = collections.defaultdict(list)
        for path in files:
            for name in file_scope_names(path):
                owners[name].append(path)
        for name, paths in sorted(owners.items()):
            if len(paths) > 1:
                program = os.path.basename(os.path.dirname(os.path.dirname(batch)))[:-len('.dir')]
                faults.append(f'{program}, {os.path.basename(batch)}: "{name}" in '
                              + ', '.join(os.path.relpath(p, os.path.dirname(__file__) + '/..')
                                          for p in paths))
    if faults:
        print('Files of one unity batch share file-scope names:')
        print('\n'.join('  ' + fault for fault in faults))
        print('Give the helpers names of their own (or move a shared one to tests/support/), or '
              'add one file to TEST_UNITY_EXCLUDED in tests/CMakeLists.txt (UNITY_EXCLUDED in '
              'app/CMakeLists.txt for the libraries).')
        return 1
    print(f'{len(batches)} unity batches, no shared file-scope names')
    return 0


if __name__ == '__main__':
    sys.exit(main())
