# GoogleTest from the Debian sources, built with the same cross toolchain.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# zelk_add_test(<name> [DISPLAY] [RESOURCE_LOCK <lock>] SOURCES ... LIBS ...)
# One executable per subsystem: Wine start-up costs a quarter second a process.
# Headless tests run with no DISPLAY (Wine's null driver); DISPLAY tests under Xvfb.
function(zelk_add_test name)
    cmake_parse_arguments(ARG "DISPLAY" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zelk_test_main ${ARG_LIBS} gmock gtest)
    if(ARG_DISPLAY)
        set(label display)
    else()
        set(label headless)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    # The test's own main reports a test still running shortly before ctest would kill it.
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT}
                         ENVIRONMENT ZELK_TEST_TIMEOUT=${ARG_TIMEOUT})
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
endfunction()
