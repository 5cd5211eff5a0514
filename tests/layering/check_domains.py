#!/usr/bin/env python3
"""Checks the core's includes against the domain table.

usage: check_domains.py <app folder> <table>

Fails, naming both files, when a file of a core domain includes a header of a domain its
row of the table does not allow, reaches past the include root with "../" or "/", or when
the folders of the core include each other in a circle (subfolders such as
catalogue/xtream count as folders of their own).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    allowed, order = {}, []
    with open(path, encoding='utf-8') as table:
        for number, line in enumerate(table, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            domain, _, rest = line.partition(':')
            domain = domain.strip()
            uses = rest.split()
            for used in uses:
                if used not in allowed:
                    sys.exit(f'{path}:{number}: {domain} uses {used}, which is not listed above it')
            allowed[domain] = set(uses)
            order.append(domain)
    return allowed, order


def find_cycle(edges):
    state, stack = {}, []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 'open':
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    app, table_path = sys.argv[1], sys.argv[2]
    allowed, order = read_table(table_path)
    problems = []
    folder_edges = {}
    witness = {}
    for domain in order:
        root = os.path.join(app, domain)
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                here = os.path.relpath(path, app)
                here_folder = os.path.dirname(here)
                with open(path, encoding='utf-8', errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target.startswith(('../', '/')):
                            problems.append(f'app/{here}:{number}: includes "{target}" past the include root')
                            continue
                        if '/' not in target:
                            continue  # its own folder's generated files (moc)
                        used = target.split('/', 1)[0]
                        if used == domain:
                            pass
                        elif used not in allowed:
                            problems.append(f'app/{here}:{number}: includes app/{target}, which is not a core domain')
                            continue
                        elif used not in allowed[domain]:
                            problems.append(f'app/{here}:{number}: includes app/{target}: '
                                            f'{domain} may not use {used} (tests/layering/domains.txt)')
                        target_folder = os.path.dirname(target)
                        if target_folder != here_folder:
                            folder_edges.setdefault(here_folder, set()).add(target_folder)
                            witness.setdefault((here_folder, target_folder), f'app/{here}:{number} includes app/{target}')
    cycle = find_cycle(folder_edges)
    if cycle:
        problems.append('folders include each other in a circle: ' + ' -> '.join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            problems.append('  ' + witness[(a, b)])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
