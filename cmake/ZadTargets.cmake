# Helpers shared by the build files.

# The test command's builds compile the engine's sources ZAD_ENGINE_UNITY_FILES at a time as one
# translation unit (CMake's unity build, per library): the headers they share and the sanitizers'
# instrumentation of them are compiled once per batch instead of once per file. Developer builds
# keep 0 (each source alone), so a missing include is still caught there. The sources of a
# library then share one compilation: their file-local names (static functions, anonymous
# namespaces, macros) must differ across the library; a file that cannot join is marked
# SKIP_UNITY_BUILD_INCLUSION in CMakeLists.txt, with the reason (a source with compile options of
# its own, as rhi's hlslCompiler.cpp, is compiled alone anyway).
set(ZAD_ENGINE_UNITY_FILES 0 CACHE STRING "Engine sources compiled together as one unit per library (0 or 1: each alone)")

# zad_subsystem(<name> <folder>): a static library zad_<name> from every .cpp under
# source/<folder> (the Windows-only "windows" sub-folders are left out, and so are the "programs"
# sub-folders, whose files are the mains of build-time tools).
function(zad_subsystem name folder)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp
        ${PROJECT_SOURCE_DIR}/source/${folder}/*.c)
    list(FILTER srcs EXCLUDE REGEX "/windows/")
    list(FILTER srcs EXCLUDE REGEX "/programs/")
    if(NOT srcs)
        set(stub ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
        file(WRITE ${stub} "// ${name} has no sources yet\n")
        set(srcs ${stub})
    endif()
    add_library(zad_${name} STATIC ${srcs})
    target_include_directories(zad_${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
    if(ZAD_ENGINE_UNITY_FILES GREATER 1)
        set_target_properties(zad_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZAD_ENGINE_UNITY_FILES})
    endif()
endfunction()

# zad_tests(<label> [libraries...]): one GoogleTest executable per tests/<label>/*.cpp file,
# registered with ctest under the label and linked with the test helpers (zad_testsupport).
# A test file adds labels with a line "// ctest-labels: <label> ..."; the label "threads" marks
# tests that run threads, which scripts/test.sh also runs under ThreadSanitizer. Every
# executable that carries a label is listed in the global property ZAD_TESTS_<label>.
# Each test runs in a process of its own (one ctest test per GoogleTest test), unless the file
# has a line "// ctest-process: shared [n]" and ZAD_TEST_SHARED_PROCESSES is on (as in the test
# command's builds): the file's tests need no isolation from each other, so they run together in
# n processes (ctest tests <executable>, or <executable>_<i>of<n>, each a run of consecutive
# tests; without n, one process per 30 tests). A failing test is named in the process's output
# ("[  FAILED  ] Suite.Name", or the last "[ RUN      ]" line before a crash).
# In those builds the marked files of a folder are also compiled into one executable,
# <label>_tests, instead of one each (a link per folder instead of per file); the target
# <label>_<file> is then the file's object library, and its ctest tests keep their names and run
# only the file's own tests. A marked file keeps its own executable when it runs threads in the
# ThreadSanitizer build (which makes only those; the other builds join them too), sets up a
# global test environment (it would set it up for every file of the folder), sets a sanitizer
# option for its process (a "__lsan_"/"__asan_" function, support/leakCheck.h: it would hold for
# the whole folder), includes a test helper that defines its things once per program
# (support/gameObjectHelpers.h registers its classes), includes another test file or is included
# by one (their tests have the same names), or is listed in ZAD_TEST_FILES_ALONE
# ("<label>/<file>", tests/CMakeLists.txt).
# A file whose tests keep more than one core busy (the app tests run the game, whose main and game
# threads both run flat out, and some run two games) says how many with a line
# "// ctest-processors: <n>" (ctest's PROCESSORS, see zad_test_processors): ctest -j <cores> then
# runs at once only as many of them as the cores hold.
function(zad_tests label)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp)
    set(included)
    foreach(t ${tests})
        file(STRINGS ${t} includes REGEX "^#include \"test_[A-Za-z0-9_]*\\.cpp\"")
        foreach(inc ${includes})
            string(REGEX REPLACE "^#include \"(test_[A-Za-z0-9_]*)\\.cpp\".*" "\\1" inc "${inc}")
            list(APPEND included ${inc})
        endforeach()
    endforeach()
    set(folderExe ${label}_tests)
    set(together)
    set(unityMembers)
    foreach(t ${tests})
        get_filename_component(base ${t} NAME_WE)
        set(exe ${label}_${base})
        set(labels ${label})
        file(STRINGS ${t} marks REGEX "^// ctest-labels:")
        foreach(mark ${marks})
            string(REGEX REPLACE "^// ctest-labels:[ ]*" "" mark "${mark}")
            string(REGEX REPLACE "[ ]+" ";" mark "${mark}")
            list(APPEND labels ${mark})
        endforeach()
        list(REMOVE_DUPLICATES labels)
        file(STRINGS ${t} shared REGEX "^// ctest-process:[ ]*shared")
        set(joins OFF)
        if(shared AND ZAD_TEST_SHARED_PROCESSES AND (NOT "threads" IN_LIST labels OR NOT ZAD_TSAN) AND NOT base IN_LIST included
           AND NOT "${label}/${base}" IN_LIST ZAD_TEST_FILES_ALONE)
            file(STRINGS ${t} alone
                REGEX "AddGlobalTestEnvironment|__[a-z]san_|leakCheck\\.h|gameObjectHelpers\\.h|^#include \"test_[A-Za-z0-9_]*\\.cpp\"")
            if(NOT alone)
                set(joins ON)
            endif()
        endif()
        if(joins)
            add_library(${exe} OBJECT ${t})
            list(APPEND together ${exe})
            zad_test_unity_member(${t} unity)
            if(unity)
                # Compiled in its folder's unit (below): the target only carries the file's
                # definitions, options and dependencies there.
                set_source_files_properties(${t} PROPERTIES HEADER_FILE_ONLY ON)
                list(APPEND unityMembers ${exe})
            endif()
        else()
            add_executable(${exe} ${t})
        endif()
        target_link_libraries(${exe} PRIVATE zad_testsupport GTest::gtest GTest::gtest_main GTest::gmock ${ARGN})
        target_compile_definitions(${exe} PRIVATE ZAD_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${label}/data")
        target_compile_options(${exe} PRIVATE ${ZAD_TEST_COMPILE_OPTIONS})
        if(TARGET zad_test_pch)
            target_precompile_headers(${exe} REUSE_FROM zad_test_pch)
        endif()
        if(joins)
            foreach(l ${labels})
                set_property(GLOBAL APPEND PROPERTY ZAD_TESTS_${l} ${folderExe})
            endforeach()
            zad_shared_process_tests(${folderExe} ${t} "${shared}" "${labels}" ${exe})
            continue()
        endif()
        foreach(l ${labels})
            set_property(GLOBAL APPEND PROPERTY ZAD_TESTS_${l} ${exe})
        endforeach()
        if(shared AND ZAD_TEST_SHARED_PROCESSES)
            zad_shared_process_tests(${exe} ${t} "${shared}" "${labels}")
            continue()
        endif()
        zad_test_processors(${t} processors)
        set(timeout 600)
        if(label STREQUAL "app")
            # Each test under testShard.sh's limit (ZAD_APP_TEST_ALONE_SECONDS at the measured
            # slowness), ctest's time-out the far backstop.
            set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR
                "bash;${PROJECT_SOURCE_DIR}/tests/support/testShard.sh;--limit;${ZAD_APP_TEST_ALONE_SECONDS};--whole")
            set(timeout ${ZAD_APP_TEST_BACKSTOP})
        endif()
        gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS ${label} ENVIRONMENT "ZAD_NONINTERACTIVE=1" TIMEOUT ${timeout} PROCESSORS ${processors})
        # Discovery hands properties on as a flat list, so a second label cannot go through it:
        # the labels are set on the discovered tests (listed in ${exe}_TESTS) afterwards.
        if(NOT labels STREQUAL label)
            set(labelFile ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
            file(WRITE ${labelFile}
                "if(DEFINED ${exe}_TESTS)\n"
                "    set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
                "endif()\n")
            set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labelFile})
        endif()
    endforeach()
    if(together)
        # The folder's executable, and beside it the list of its tests by source file
        # (<executable>.tests, made by tests/support/testList.py), which the ctest tests read. The
        # list fails the build if a test comes from no file of the folder.
        set(objects)
        set(sources)
        foreach(lib ${together})
            list(APPEND objects $<TARGET_OBJECTS:${lib}>)
            get_target_property(src ${lib} SOURCES)
            list(APPEND sources ${src})
        endforeach()
        zad_test_units(${label} "${unityMembers}" ${ARGN})
        foreach(unit ${ZAD_UNITS})
            list(APPEND objects $<TARGET_OBJECTS:${unit}>)
        endforeach()
        add_executable(${folderExe} ${objects})
        target_link_libraries(${folderExe} PRIVATE zad_testsupport GTest::gtest GTest::gtest_main GTest::gmock ${ARGN})
        add_custom_command(TARGET ${folderExe} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/testList.py
                    $<TARGET_FILE:${folderExe}> ${sources}
            VERBATIM)
    endif()
endfunction()

# zad_test_processors(<source> <variable>): the cores one test of the file keeps busy, from its line
# "// ctest-processors: <n>" (1 without one).
function(zad_test_processors src var)
    file(STRINGS ${src} mark REGEX "^// ctest-processors:[ ]*[1-9][0-9]*[ ]*$")
    set(n 1)
    if(mark)
        list(GET mark 0 mark)
        string(REGEX REPLACE "^// ctest-processors:[ ]*([1-9][0-9]*).*" "\\1" n "${mark}")
    endif()
    set(${var} ${n} PARENT_SCOPE)
endfunction()

# The app tests (label app) wait on the game's progress with deadlines scaled by the slowness they
# measure; their shares may take ZAD_APP_TEST_SECONDS a test on an idle machine, and a test that
# runs in a process of its own ZAD_APP_TEST_ALONE_SECONDS, times that slowness
# (tests/support/testShard.sh --limit); ctest's time-out stays a far backstop behind.
set(ZAD_APP_TEST_SECONDS 120)
set(ZAD_APP_TEST_ALONE_SECONDS 600)
set(ZAD_APP_TEST_BACKSTOP 21600)

# zad_shared_process_tests(<executable> <source> <mark line> <labels> [<name>]): registers a test
# file marked "// ctest-process: shared [n]" as n ctest tests, each running its share of the file's
# tests in one process (tests/support/testShard.sh picks the share by name, so a test that starts
# its own executable again with --gtest_filter is not affected). The shares are consecutive, so a
# suite's set-up is repeated only where it is split. With <name> (the file's tests are in its
# folder's executable), the ctest tests are named after <name> and run the file's tests only.
function(zad_shared_process_tests exe src mark labels)
    set(prefix ${exe})
    set(only)
    if(ARGC GREATER 4)
        set(prefix ${ARGV4})
        get_filename_component(srcName ${src} NAME)
        set(only --source ${srcName})
    endif()
    list(GET mark 0 mark)
    string(REGEX REPLACE "^// ctest-process:[ ]*shared[ ]*" "" count "${mark}")
    string(STRIP "${count}" count)
    file(STRINGS ${src} cases REGEX "^[ ]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ ]*\\(")
    list(LENGTH cases nCases)
    if(NOT count MATCHES "^[1-9][0-9]*$")
        math(EXPR count "(${nCases} + 29) / 30")
        if(count LESS 1)
            set(count 1)
        endif()
    endif()
    # Files split into more processes are the long ones: ctest starts them first, so that two
    # cores are not left waiting on one of them at the end.
    math(EXPR cost "${count} * 10 + (${nCases} + ${count} - 1) / ${count}")
    zad_test_processors(${src} processors)
    set(timeout 1500)
    set(limit)
    if("app" IN_LIST labels)
        set(timeout ${ZAD_APP_TEST_BACKSTOP})
        set(limit --limit ${ZAD_APP_TEST_SECONDS})
    endif()
    foreach(i RANGE 1 ${count})
        math(EXPR index "${i} - 1")
        if(count EQUAL 1)
            set(name ${prefix})
        else()
            set(name ${prefix}_${i}of${count})
        endif()
        if(count EQUAL 1 AND NOT only AND NOT limit)
            add_test(NAME ${name} COMMAND ${exe})
        else()
            add_test(NAME ${name}
                COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/testShard.sh ${only} ${limit} $<TARGET_FILE:${exe}>
                        ${index} ${count})
        endif()
        set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "ZAD_NONINTERACTIVE=1"
            TIMEOUT ${timeout} COST ${cost} PROCESSORS ${processors})
    endforeach()
endfunction()

# zad_precompiled_headers(<target> <include folder> <headers...>): an object library that only
# precompiles the headers (C++ sources only), for other targets to take with
# target_precompile_headers(... REUSE_FROM <target>).
function(zad_precompiled_headers name includes)
    set(src ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// precompiled headers of ${name}\n")
    add_library(${name} OBJECT ${src})
    target_include_directories(${name} PRIVATE ${includes})
    set(headers)
    foreach(h ${ARGN})
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${name} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # No time stamp in the header, so that ccache can hash it.
        target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
endfunction()

# The test files of a folder executable are compiled a few at a time as one translation unit
# (ZAD_TEST_UNITY_FILES to a unit; 1 compiles each on its own): the headers, GoogleTest's
# templates and the sanitizers' instrumentation of them are then compiled once per unit instead of
# once per file. Each file is included inside a namespace of its own (zadUnit_<file>), so the
# helpers of different files (their anonymous namespaces, static functions, using-declarations)
# stay apart as in a compilation of their own, and the macros a file defines are undefined after
# it. The includes of every member come first, outside those namespaces (their guards keep the
# members' own includes empty), so a file that defines a macro or tests a condition before its last
# include, or declares an outside variable at file level ("extern zadCvar r_fov;", which would
# declare zadUnit_<file>::r_fov), is compiled on its own (zad_test_unity_member), as is every file
# listed in ZAD_TEST_FILES_OWN_UNIT ("<label>/<file>", tests/CMakeLists.txt).
set(ZAD_TEST_UNITY_FILES 16 CACHE STRING "Test files compiled together as one unit in a folder executable (1: each alone)")

# zad_test_unity_member(<source> <result variable>): whether the test file can join a unit.
function(zad_test_unity_member src result)
    set(${result} OFF PARENT_SCOPE)
    get_filename_component(base ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    get_filename_component(label ${dir} NAME)
    if(ZAD_TEST_UNITY_FILES LESS_EQUAL 1 OR "${label}/${base}" IN_LIST ZAD_TEST_FILES_OWN_UNIT)
        return()
    endif()
    # A declaration of an outside variable at file level would declare one in the file's
    # namespace instead (the link then misses zadUnit_<file>::<name>).
    file(STRINGS ${src} externs REGEX "^extern[ \t]+[^\" \t]")
    if(externs)
        return()
    endif()
    file(STRINGS ${src} directives REGEX "^[ \t]*#[ \t]*(include|define|if|ifdef|ifndef)[ \t<\"(]")
    set(pending)
    foreach(line ${directives})
        if(line MATCHES "^[ \t]*#[ \t]*include")
            if(pending)
                return()
            endif()
        else()
            set(pending ON)
        endif()
    endforeach()
    set(${result} ON PARENT_SCOPE)
endfunction()

# zad_test_units(<label> <member targets> [libraries...]): the object libraries <label>_unit<i>,
# each compiling up to ZAD_TEST_UNITY_FILES member files (the header-only object libraries made by
# zad_tests) with every member's definitions, options and dependencies; their names in ZAD_UNITS.
# A compile error in a unit's file ends with how to compile it on its own
# (tests/support/unitCompile.sh).
function(zad_test_units label members)
    set(units)
    set(index 0)
    list(LENGTH members n)
    set(start 0)
    while(start LESS n)
        math(EXPR index "${index} + 1")
        set(unit ${label}_unit${index})
        set(includes)
        set(body)
        set(unitMembers)
        math(EXPR stop "${start} + ${ZAD_TEST_UNITY_FILES}")
        while(start LESS n AND start LESS stop)
            list(GET members ${start} member)
            math(EXPR start "${start} + 1")
            list(APPEND unitMembers ${member})
            get_target_property(src ${member} SOURCES)
            get_filename_component(base ${src} NAME_WE)
            file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*(include|define)[ \t<\"]")
            # The unit is made again when a member's includes or macros change.
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
            set(macros)
            foreach(line ${lines})
                if(line MATCHES "^[ \t]*#[ \t]*include")
                    string(STRIP "${line}" line)
                    list(APPEND includes "${line}")
                elseif(line MATCHES "^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
                    string(APPEND macros "#undef ${CMAKE_MATCH_1}\n")
                endif()
            endforeach()
            string(APPEND body "namespace zadUnit_${base} {\n#include \"${src}\"\n}  // namespace zadUnit_${base}\n${macros}")
        endwhile()
        list(REMOVE_DUPLICATES includes)
        list(JOIN includes "\n" includes)
        set(file ${CMAKE_CURRENT_BINARY_DIR}/units/${unit}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT
"// Generated by zad_test_units (cmake/ZadTargets.cmake): test files of ${label} compiled together.
${includes}
${body}")
        add_library(${unit} OBJECT ${file})
        target_include_directories(${unit} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${label})
        target_link_libraries(${unit} PRIVATE zad_testsupport GTest::gtest GTest::gmock ${ARGN})
        foreach(member ${unitMembers})
            target_compile_definitions(${unit} PRIVATE $<TARGET_PROPERTY:${member},COMPILE_DEFINITIONS>)
            target_compile_options(${unit} PRIVATE $<TARGET_PROPERTY:${member},COMPILE_OPTIONS>)
            add_dependencies(${unit} ${member})
        endforeach()
        # Two members that define one macro differently fail the unit rather than build one of
        # them with the other's value.
        target_compile_options(${unit} PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Werror=macro-redefined>)
        if(TARGET zad_test_pch)
            target_precompile_headers(${unit} REUSE_FROM zad_test_pch)
        endif()
        set_property(TARGET ${unit} PROPERTY CXX_COMPILER_LAUNCHER
            bash ${PROJECT_SOURCE_DIR}/tests/support/unitCompile.sh ${CMAKE_CXX_COMPILER_LAUNCHER})
        list(APPEND units ${unit})
    endwhile()
    set(ZAD_UNITS ${units} PARENT_SCOPE)
endfunction()
