# Debian builds cpp-httplib as a shared library with a pkg-config file. The
# stand-in service needs it to run the program; everything else here is for
# the tests alone.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)

# The run command installs only what running needs; without GoogleTest the
# build makes the program and the stand-in service and leaves the tests out.
find_package(GTest QUIET)
pkg_check_modules(X11_TEST QUIET IMPORTED_TARGET x11 xtst)
if(GTest_FOUND AND X11_TEST_FOUND)
    set(TARVO_TEST_TOOLS ON)
else()
    set(TARVO_TEST_TOOLS OFF)
    message(STATUS "GoogleTest or the X test library is missing: only the stand-in service of the tests is built")
endif()

# tarvo_test(NAME SOURCES ... LIBS ... [LABELS ...] [SANITIZE memory threads]):
# one GoogleTest program, each of its tests registered with CTest. SANITIZE
# names the sanitizer builds of scripts/sanitize.sh that also run it:
# "memory" (AddressSanitizer with UndefinedBehaviorSanitizer) for code that
# reads outside input, "threads" (ThreadSanitizer) for code that runs threads.
function(tarvo_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;SANITIZE" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    set_property(TARGET ${name} PROPERTY TARVO_SANITIZE ${ARG_SANITIZE})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# tarvo_benchmark(NAME SOURCES ... LIBS ...): a benchmark program.
function(tarvo_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
endfunction()
