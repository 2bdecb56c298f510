# Helpers shared by the build files.

# zad_subsystem(<name> <folder>): a static library zad_<name> from every .cpp under
# source/<folder> (the Windows-only "windows" sub-folders are left out).
function(zad_subsystem name folder)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp
        ${PROJECT_SOURCE_DIR}/source/${folder}/*.c)
    list(FILTER srcs EXCLUDE REGEX "/windows/")
    if(NOT srcs)
        set(stub ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
        file(WRITE ${stub} "// ${name} has no sources yet\n")
        set(srcs ${stub})
    endif()
    add_library(zad_${name} STATIC ${srcs})
    target_include_directories(zad_${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
endfunction()

# zad_tests(<label>): one GoogleTest executable per tests/<label>/*.cpp file, registered
# with ctest under the label. Test files whose name starts with "support_" are shared
# helpers compiled into every executable of the folder.
function(zad_tests label)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/support_*.cpp)
    list(FILTER tests EXCLUDE REGEX "/support_[^/]*$")
    foreach(t ${tests})
        get_filename_component(base ${t} NAME_WE)
        set(exe ${label}_${base})
        add_executable(${exe} ${t} ${support})
        target_link_libraries(${exe} PRIVATE zad_engine GTest::gtest GTest::gtest_main GTest::gmock ${ARGN})
        target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        target_compile_definitions(${exe} PRIVATE ZAD_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${label}/data")
        gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS ${label} ENVIRONMENT "ZAD_NONINTERACTIVE=1" TIMEOUT 600)
    endforeach()
endfunction()
