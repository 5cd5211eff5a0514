#!/usr/bin/env python3
"""Fails when a conditional expression stands inside a co_await operand.

GCC 12 destroys the temporary of such a conditional twice when one branch is an lvalue of
class type and the other is not (`co_await f(profile ? profile->id : u"default"_s)`): the
copy of the lvalue loses one reference too many, its string data is freed while others
still hold it, and the heap is damaged far from the cause. Binding the value to a named
local before the co_await avoids it. The check keeps every conditional out of co_await
operands, which is simpler to follow than the exact shapes the compiler gets wrong.

  check_coroutine_operands.py <folder>...
"""
import os
import re
import sys

CO_AWAIT = re.compile(r'\bco_await\b')


def strip(text):
    """The source with comments, string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r'[^\n]', ' ', text[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def operand(code, start):
    """The text from `start` to the end of the full expression (a ';' or an unmatched closer)."""
    depth = 0
    for j in range(start, len(code)):
        c = code[j]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                return code[start:j]
            depth -= 1
        elif c == ';' and depth == 0:
            return code[start:j]
    return code[start:]


def main(folders):
    found = []
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs[:] = [d for d in dirs if not d.startswith('planted')]  # faults planted for this check
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    code = strip(f.read())
                for match in CO_AWAIT.finditer(code):
                    text = operand(code, match.end())
                    if re.search(r'\?', text):
                        line = code.count('\n', 0, match.start()) + 1
                        found.append(f'{path}:{line}: a conditional inside a co_await operand: '
                                     + ' '.join(text.split())[:120])
    for line in found:
        print(line)
    if found:
        print('Bind the conditional\'s value to a named local before the co_await '
              '(GCC 12 destroys its temporary twice).')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
