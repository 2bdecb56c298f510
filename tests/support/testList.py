#!/usr/bin/env python3
"""testList.py <test executable> <source files...>: lists a folder's test executable's tests by
the source file that defines them, into <executable>.tests ("<file name> <Suite.Name>" per line,
disabled tests left out), for tests/support/testShard.sh --source. Fails when a test comes from
none of the given sources (its tests would run in no ctest test), and when two of the sources, or
the test helpers they include, define a class of the same name outside an anonymous namespace:
in one executable the linker would keep one of the two definitions for both files."""
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

SUPPORT = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^#include "support/([\w.]+)"')
OPEN_ANONYMOUS = re.compile(r"^namespace\s*\{")
OPEN_NAMED = re.compile(r"^namespace\s+([\w:]+)\s*\{")
CLOSE = re.compile(r"^\}\s*//\s*namespace")
CLASS = re.compile(r"^\s*(?:class|struct)\s+(\w+)\s*(?:final\s*)?[:{]")


def classes(path):
    """The classes a file defines outside anonymous namespaces (by qualified name, at file scope
    or in named namespaces), and the test helpers it includes."""
    names, helpers, stack = set(), [], []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match(line)
            if m:
                helpers.append(os.path.join(SUPPORT, m.group(1)))
            elif OPEN_ANONYMOUS.match(line):
                stack.append(None)
            elif OPEN_NAMED.match(line):
                stack.append(OPEN_NAMED.match(line).group(1))
            elif CLOSE.match(line) and stack:
                stack.pop()
            elif None not in stack and not line.startswith(" ") and CLASS.match(line):
                names.add("::".join(stack + [CLASS.match(line).group(1)]))
    return names, helpers


def check_class_names(sources):
    """Exits with a message when two files that end up in one executable define the same class."""
    definers = collections.defaultdict(set)
    seen = set()
    todo = list(sources)
    while todo:
        path = todo.pop()
        if path in seen or not os.path.exists(path):
            continue
        seen.add(path)
        names, helpers = classes(path)
        for name in names:
            definers[name].add(os.path.relpath(path, os.path.dirname(SUPPORT)))
        todo.extend(helpers)
    clashes = {n: sorted(f) for n, f in definers.items() if len(f) > 1}
    if clashes:
        for name, files in sorted(clashes.items()):
            print(f"testList: class {name} is defined in {' and '.join(files)}")
        sys.exit("testList: give the classes names of their own (or an anonymous namespace), "
                 "or keep one file in an executable of its own (ZAD_TEST_FILES_ALONE)")


def main():
    exe, sources = sys.argv[1], sys.argv[2:]
    check_class_names(sources)
    names = {os.path.basename(s) for s in sources}
    env = dict(os.environ)
    # Listing the tests allocates nothing worth a leak check.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    env["ZAD_NONINTERACTIVE"] = "1"
    with tempfile.TemporaryDirectory() as work:
        listing = os.path.join(work, "tests.json")
        run = subprocess.run([exe, "--gtest_list_tests", "--gtest_output=json:" + listing],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0 or not os.path.exists(listing):
            sys.stdout.write(run.stdout)
            sys.exit(f"testList: {exe} could not list its tests")
        with open(listing, encoding="utf-8") as f:
            suites = json.load(f)["testsuites"]
    lines = []
    for suite in suites:
        for test in suite["testsuite"]:
            source = os.path.basename(test.get("file", ""))
            full = suite["name"] + "." + test["name"]
            if source not in names:
                sys.exit(f"testList: {full} of {exe} comes from {test.get('file')}, not a file of the folder")
            if suite["name"].startswith("DISABLED_") or test["name"].startswith("DISABLED_"):
                continue
            lines.append(f"{source} {full}\n")
    out = exe + ".tests"
    with open(out + ".new", "w", encoding="utf-8") as f:
        f.writelines(lines)
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
