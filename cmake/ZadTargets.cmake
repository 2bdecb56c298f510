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
function(zad_tests label)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp)
    foreach(t ${tests})
        get_filename_component(base ${t} NAME_WE)
        set(exe ${label}_${base})
        add_executable(${exe} ${t})
        target_link_libraries(${exe} PRIVATE zad_testsupport GTest::gtest GTest::gtest_main GTest::gmock ${ARGN})
        target_compile_definitions(${exe} PRIVATE ZAD_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${label}/data")
        target_compile_options(${exe} PRIVATE ${ZAD_TEST_COMPILE_OPTIONS})
        if(TARGET zad_test_pch)
            target_precompile_headers(${exe} REUSE_FROM zad_test_pch)
        endif()
        set(labels ${label})
        file(STRINGS ${t} marks REGEX "^// ctest-labels:")
        foreach(mark ${marks})
            string(REGEX REPLACE "^// ctest-labels:[ ]*" "" mark "${mark}")
            string(REGEX REPLACE "[ ]+" ";" mark "${mark}")
            list(APPEND labels ${mark})
        endforeach()
        list(REMOVE_DUPLICATES labels)
        foreach(l ${labels})
            set_property(GLOBAL APPEND PROPERTY ZAD_TESTS_${l} ${exe})
        endforeach()
        file(STRINGS ${t} shared REGEX "^// ctest-process:[ ]*shared")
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
endfunction()

# zad_shared_process_tests(<executable> <source> <mark line> <labels>): registers a test file
# marked "// ctest-process: shared [n]" as n ctest tests, each running its share of the file's
# tests in one process (tests/support/testShard.sh picks the share by name, so a test that starts
# its own executable again with --gtest_filter is not affected). The shares are consecutive, so a
# suite's set-up is repeated only where it is split.
function(zad_shared_process_tests exe src mark labels)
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
        if(count EQUAL 1)
            set(name ${exe})
            add_test(NAME ${name} COMMAND ${exe})
        else()
            set(name ${exe}_${i}of${count})
            math(EXPR index "${i} - 1")
            add_test(NAME ${name}
                COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/testShard.sh $<TARGET_FILE:${exe}> ${index} ${count})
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
