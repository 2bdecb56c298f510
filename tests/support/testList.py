#!/usr/bin/env python3
"""testList.py <test executable> <source files...>: lists a folder's test executable's tests by
the source file that defines them, into <executable>.tests ("<file name> <Suite.Name>" per line,
disabled tests left out), for tests/support/testShard.sh --source. Fails when a test comes from
none of the given sources (its tests would run in no ctest test)."""
import json
import os
import subprocess
import sys
import tempfile


def main():
    exe, sources = sys.argv[1], sys.argv[2:]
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
