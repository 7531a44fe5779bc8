#!/usr/bin/env python3
"""Checks that the includes of the decoder and its front ends run downwards.

A unit is a source file together with its header (a -inl header counts as
the unit of its name). The units fall into the stages below, lowest first;
a unit may include units of its own stage and of any lower stage, never of
a higher one or of a peer on the same level (Layer I/II and Layer III know
nothing of each other), and no two units may include each other through
any chain. Prints each fault and exits 1 when there is one.

    tools/check_includes.py [SOURCE_ROOT]
"""
import os
import re
import sys

# (level, stage, patterns of the units it holds); the patterns are matched
# against a unit's path from the source root.
STAGES = [
    (0, "state and diagnostics", [r"decoder/mp3decoder", r"decoder/decoder_state", r"decoder/context_state",
                                  r"decoder/diagnostics", r"decoder/printf_format"]),
    (1, "vector dispatch", [r"decoder/vector/.*"]),
    (2, "stream framing", [r"decoder/stream/.*"]),
    (3, "synthesis", [r"decoder/synthesis/.*"]),
    (4, "Layer I and II", [r"decoder/layer12/.*"]),
    (4, "Layer III", [r"decoder/layer3/.*"]),
    (5, "frame output", [r"decoder/frame_output"]),
    (6, "random access", [r"decoder/random_access/.*"]),
    (6, "tags", [r"decoder/tags/.*"]),
    (7, "frame loop and context", [r"decoder/frame_assembly", r"decoder/crc_policy", r"decoder/decoder_context",
                                   r"decoder/stream_summary"]),
    (8, "reader", [r"decoder/reader/.*"]),
    (9, "converter", [r"app/.*"]),
    (9, "web front end", [r"web/.*"]),
    # The package's batch runs the converter's conversion of one input.
    (10, "Python extension", [r"python/extension/.*"]),
]
CHECKED_FOLDERS = ["decoder", "app", "web/src", "python/extension"]
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path):
    return re.sub(r"(-inl)?\.(c|cpp|h|hpp)$", "", path)


def stage_of(unit):
    for level, name, patterns in STAGES:
        if any(re.fullmatch(pattern, unit) for pattern in patterns):
            return level, name
    return None


def source_files(root):
    for folder in CHECKED_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def include_graph(root):
    """Unit -> {included unit: the first file and include that shows it}."""
    graph = {}
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8") as source:
            text = source.read()
        unit = unit_of(path)
        graph.setdefault(unit, {})
        for included in INCLUDE.findall(text):
            if not os.path.exists(os.path.join(root, included)):
                continue  # a file of another tree, or a generated one
            target = unit_of(included)
            if target != unit:
                graph[unit].setdefault(target, f"{path} includes {included}")
    return graph


def stage_faults(graph):
    faults = []
    for unit in sorted(graph):
        stage = stage_of(unit)
        if stage is None:
            faults.append(f"{unit}: in no stage; add it to STAGES in tools/check_includes.py")
            continue
        for target, where in sorted(graph[unit].items()):
            target_stage = stage_of(target)
            if target_stage is None or target_stage == stage:
                continue
            if target_stage[0] >= stage[0]:
                faults.append(f"{where}: {stage[1]} may not include {target_stage[1]}")
    return faults


def circles(graph):
    """The strongly connected sets of more than one unit (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for target in graph.get(unit, {}):
            if target not in index:
                visit(target)
                low[unit] = min(low[unit], low[target])
            elif target in on_stack:
                low[unit] = min(low[unit], index[target])
        if low[unit] == index[unit]:
            members = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.append(member)
                if member == unit:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    sys.setrecursionlimit(10000)
    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    graph = include_graph(root)
    faults = stage_faults(graph) + [f"circle of includes: {' -> '.join(units)}" for units in circles(graph)]
    for fault in faults:
        print(fault)
    print(f"{len(graph)} units checked: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
