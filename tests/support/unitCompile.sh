#!/usr/bin/env bash
# unitCompile.sh <compiler command...>: compiles a unit of test files (cmake/ZadTargets.cmake,
# zad_test_units); when that fails, says how to compile the failing file on its own.
"$@" && exit 0
rc=$?
echo "unitCompile: a test file of this unit does not compile together with the others. If it compiles" >&2
echo "  on its own (names its includes bring in clash with another member's includes), add" >&2
echo "  \"<folder>/<file>\" to ZAD_TEST_FILES_OWN_UNIT in tests/CMakeLists.txt, or give the clashing" >&2
echo "  name a namespace of its own. Developer builds (without ZAD_TEST_SHARED_PROCESSES) compile each file alone." >&2
exit $rc
