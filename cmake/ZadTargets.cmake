# Helpers shared by the build files.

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
# only the file's own tests. A marked file keeps its own executable when it runs threads (the
# ThreadSanitizer build makes only those), sets up a global test environment (it would set it up
# for every file of the folder), sets a sanitizer option for its process (a "__lsan_"/"__asan_"
# function, support/leakCheck.h: it would hold for the whole folder), includes a test helper
# that defines its things once per program (support/gameObjectHelpers.h registers its classes),
# includes another test file or is included by one (their tests have the same names), or is
# listed in ZAD_TEST_FILES_ALONE ("<label>/<file>", tests/CMakeLists.txt).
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
        if(shared AND ZAD_TEST_SHARED_PROCESSES AND NOT "threads" IN_LIST labels AND NOT base IN_LIST included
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
        gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS ${label} ENVIRONMENT "ZAD_NONINTERACTIVE=1" TIMEOUT 600)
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
        add_executable(${folderExe} ${objects})
        target_link_libraries(${folderExe} PRIVATE zad_testsupport GTest::gtest GTest::gtest_main GTest::gmock ${ARGN})
        add_custom_command(TARGET ${folderExe} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/testList.py
                    $<TARGET_FILE:${folderExe}> ${sources}
            VERBATIM)
    endif()
endfunction()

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
    foreach(i RANGE 1 ${count})
        math(EXPR index "${i} - 1")
        if(count EQUAL 1)
            set(name ${prefix})
        else()
            set(name ${prefix}_${i}of${count})
        endif()
        if(count EQUAL 1 AND NOT only)
            add_test(NAME ${name} COMMAND ${exe})
        else()
            add_test(NAME ${name}
                COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/testShard.sh ${only} $<TARGET_FILE:${exe}> ${index} ${count})
        endif()
        set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "ZAD_NONINTERACTIVE=1"
            TIMEOUT 1500 COST ${cost})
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
