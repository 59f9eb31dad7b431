# The helpers that register the tests and the benchmarks, each in one call.
#
# zindrel_add_test(<Name> [SOURCES <files...>] [LIBS <targets...>] [LABELS <labels...>]
#                  [TIMEOUT <s>] [NEEDS_PROGRAM] [NEEDS_CONSOLE] [PROGRAMS <MACRO>=<target>...]
#                  [DEFINES <MACRO>=<value>...] [SESSION_BUS] [PRIVATE_DISPLAY] [RUN_SERIAL]
#                  [RESOURCE_LOCK <name>])
# One Qt Test executable per unit under test (<Name>.cpp unless SOURCES says otherwise), linked
# with the shared fixtures and registered with CTest. Every test runs on the offscreen platform,
# so local runs match CI (one that needs real windows starts its own X server: PRIVATE_DISPLAY).
# The time-out, 120 s unless given, is stretched by ZINDREL_SLOW_BUILD_FACTOR in the sanitizer
# builds.
# NEEDS_PROGRAM: the test starts the zindrel program, whose path it finds in ZINDREL_BINARY.
# NEEDS_CONSOLE: the same for zindrel-console, in ZINDREL_CONSOLE_BINARY.
# PROGRAMS: other programs of the build that the test starts, each path in a macro of its own;
#   every program named is built before the test.
# DEFINES: further macros of the test's own, such as the path of a script it runs.
# SESSION_BUS: the test runs on a D-Bus session bus of its own, which dbus-run-session starts and
#   ends with it, so that a fake service of the test never meets the desktop's. Without
#   dbus-run-session it sees no bus at all, and the cases that need one skip.
# PRIVATE_DISPLAY: the test shows real windows on xcb, on a private X server that it starts
#   itself: its main() is runOnPrivateDisplay() (tests/support/PrivateDisplay.h), which runs the
#   test again on the server, in a process of its own for each of its runs.
# RUN_SERIAL: the test runs alone, as one that measures delivery times or floods many hosts must.
# RESOURCE_LOCK: never runs beside another test or benchmark that holds the same lock.
# Every label's tests are built by the target zindrel_tests_<label>, so that a build that runs
# only some labels (the ThreadSanitizer preset) builds only what those need.
find_program(ZINDREL_DBUS_RUN_SESSION dbus-run-session)
function(zindrel_add_test name)
    cmake_parse_arguments(ARG "SESSION_BUS;PRIVATE_DISPLAY;NEEDS_PROGRAM;NEEDS_CONSOLE;RUN_SERIAL"
                          "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;PROGRAMS;DEFINES" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${name}.cpp)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zindrel_test_support Qt6::Test
                          zindrel_warnings)
    if(ARG_PRIVATE_DISPLAY)
        target_link_libraries(${name} PRIVATE zindrel_display_test_support)
    endif()

    set(programs ${ARG_PROGRAMS})
    if(ARG_NEEDS_PROGRAM)
        list(APPEND programs ZINDREL_BINARY=zindrel)
    endif()
    if(ARG_NEEDS_CONSOLE)
        list(APPEND programs ZINDREL_CONSOLE_BINARY=zindrel-console)
    endif()
    # Each program's path, and each other value, as a string literal in its macro.
    foreach(entry IN LISTS programs ARG_DEFINES)
        string(REGEX MATCH "^([A-Z_0-9]+)=(.*)$" matched "${entry}")
        if(NOT matched)
            message(FATAL_ERROR "zindrel_add_test(${name}): wants MACRO=value: ${entry}")
        endif()
        set(value "${CMAKE_MATCH_2}")
        if(entry IN_LIST programs)
            add_dependencies(${name} ${value})
            set(value "$<TARGET_FILE:${value}>")
        endif()
        target_compile_definitions(${name} PRIVATE "${CMAKE_MATCH_1}=\"${value}\"")
    endforeach()

    set(environment QT_QPA_PLATFORM=offscreen)
    if(ARG_SESSION_BUS AND ZINDREL_DBUS_RUN_SESSION)
        add_test(NAME ${name} COMMAND ${ZINDREL_DBUS_RUN_SESSION} -- $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
        if(ARG_SESSION_BUS)
            list(APPEND environment DBUS_SESSION_BUS_ADDRESS=)
        endif()
    endif()
    math(EXPR timeout "${ARG_TIMEOUT} * ${ZINDREL_SLOW_BUILD_FACTOR}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${environment}" TIMEOUT ${timeout} LABELS "${ARG_LABELS}")
    if(ARG_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    foreach(label IN LISTS ARG_LABELS)
        if(NOT TARGET zindrel_tests_${label})
            add_custom_target(zindrel_tests_${label})
        endif()
        add_dependencies(zindrel_tests_${label} ${name})
    endforeach()
endfunction()

# zindrel_add_bench(<name> SOURCE <file> [LIBS <targets...>] [NEEDS_PROGRAM] [NEEDS_BARE]
#                   [PROGRAM_PROBE] [SMOKE <arguments...>])
# A benchmark, built with every other one by the target zindrel_benchmarks (what tools/bench.sh
# builds). NEEDS_PROGRAM: it measures the zindrel program, named by --program; NEEDS_BARE: against
# the bare window, named by --bare; PROGRAM_PROBE: it loads the probe plugin into the program.
# With the tests built, CTest runs each once with --quick and the SMOKE arguments (label "bench")
# to show that it works; it does not judge the timings.
# Most smoke runs flood 127.0.0.1 unpaced, which takes every processor while it lasts. Each holds
# the lock "loopback_flood", as every test that floods loopback does, so that no two benchmarks,
# nor a benchmark and a flooding test, run at once and each one's losses and timings are its own.
# A lock rather than RUN_SERIAL: the tests that do not flood still run beside them.
function(zindrel_add_bench name)
    cmake_parse_arguments(ARG "NEEDS_PROGRAM;NEEDS_BARE;PROGRAM_PROBE" "SOURCE" "LIBS;SMOKE"
                          ${ARGN})
    add_executable(${name} ${ARG_SOURCE})
    target_link_libraries(${name} PRIVATE zindrel_bench_support ${ARG_LIBS} zindrel_warnings)
    if(NOT TARGET zindrel_benchmarks)
        add_custom_target(zindrel_benchmarks)
    endif()
    add_dependencies(zindrel_benchmarks ${name})
    set(smoke --quick)
    if(ARG_NEEDS_PROGRAM)
        list(APPEND smoke --program $<TARGET_FILE:zindrel>)
        add_dependencies(${name} zindrel)
    endif()
    if(ARG_NEEDS_BARE)
        list(APPEND smoke --bare $<TARGET_FILE:bare_window>)
        add_dependencies(${name} bare_window)
    endif()
    if(ARG_PROGRAM_PROBE)
        add_dependencies(${name} zindrel_program_probe)
    endif()
    if(BUILD_TESTING)
        add_test(NAME ${name} COMMAND ${name} ${smoke} ${ARG_SMOKE})
        set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 300 SKIP_RETURN_CODE 77
                             RESOURCE_LOCK loopback_flood
                             ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()
