#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints include cycles between the window modules of src/shell and src/media.

Run from anywhere: python3 scripts/include_cycles.py [src folder]
A module is a header and its source file (main_window_*.cpp belong to
main_window). Two modules that reach each other through `#include "..."`
lines form a cycle; the windows reach each other through small interfaces
instead. A src/media file including a shell header is reported too: the
media windows know the main window only as MediaHost. Exits 1 when anything
is reported, so CTest can run it.
"""
import os
import re
import sys

FOLDERS = ('shell', 'media')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def module_of(folder, file_name):
    stem = os.path.splitext(file_name)[0]
    # The main window's command files are parts of the main window itself.
    if folder == 'shell' and stem.startswith('main_window'):
        stem = 'main_window'
    return folder + '/' + stem


def read_graph(src):
    edges = {}
    wrong_way = []
    for folder in FOLDERS:
        path = os.path.join(src, folder)
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.h', '.cpp')):
                continue
            module = module_of(folder, name)
            edges.setdefault(module, set())
            with open(os.path.join(path, name), encoding='utf-8') as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                parts = included.split('/')
                if len(parts) != 2 or parts[0] not in FOLDERS:
                    continue
                target = module_of(parts[0], parts[1])
                if folder == 'media' and parts[0] == 'shell':
                    wrong_way.append(f'{folder}/{name} includes {included}')
                if target != module:
                    edges[module].add(target)
    return edges, wrong_way


def cycles(edges):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'src')
    edges, wrong_way = read_graph(src)
    problems = 0
    for component in cycles(edges):
        problems += 1
        links = [f'{a} -> {b}' for a in component for b in sorted(edges[a]) if b in component]
        print('include cycle: ' + ', '.join(component) + '\n  ' + '\n  '.join(links))
    for line in wrong_way:
        problems += 1
        print('media includes the shell: ' + line)
    if problems:
        return 1
    print('no include cycle between the modules of ' + ' and '.join('src/' + f for f in FOLDERS))
    return 0


if __name__ == '__main__':
    sys.exit(main())
