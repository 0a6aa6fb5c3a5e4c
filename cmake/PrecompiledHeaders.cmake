# Precompiled headers for the targets whose files all parse the same Boost headers: the
# property tree and its JSON reader (every record type), Asio (every socket) and, in the
# test programs, GoogleTest. Each of those headers costs a file seconds of parsing, many
# times per target otherwise. Boost.Log needs none: only KVLogger.cpp includes it.
#
# The compiler cache keeps working with them: CMake includes the header by its full path
# with -include, and the cache is told (CMakeLists.txt) to ignore the header's time stamps.
#
# Off by default (-DRBFINDER_PCH=ON to try): with debug information each target's header
# is 160 to 310 MB, 2.9 GB for the targets below, and a cold build with them took more
# processor time than one without. Never for the Windows cross build, whose Asio would
# bring <windows.h> into every file of a target.
set(rbfinder_pch_default OFF)
if(WIN32)
    set(RBFINDER_PCH OFF)
endif()
option(RBFINDER_PCH "Precompile the Boost and GoogleTest headers of the heavy targets"
    ${rbfinder_pch_default})

set(RBFINDER_PCH_RECORDS
    <boost/property_tree/ptree.hpp>
    <boost/property_tree/json_parser.hpp>
    <list>
    <string>
    <vector>)
set(RBFINDER_PCH_SOCKETS
    <boost/asio/io_context.hpp>
    <boost/asio/ip/udp.hpp>
    <boost/asio/steady_timer.hpp>)
set(RBFINDER_PCH_TESTS
    <gtest/gtest.h>
    <gmock/gmock.h>)

# rbfinder_precompile(TARGETS t... HEADERS h...): the headers for each target that exists.
function(rbfinder_precompile)
    cmake_parse_arguments(PCH "" "" "TARGETS;HEADERS" ${ARGN})
    if(NOT RBFINDER_PCH)
        return()
    endif()
    foreach(target ${PCH_TARGETS})
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${PCH_HEADERS})
        endif()
    endforeach()
endfunction()

# Called once every folder has made its targets. Small targets are left out: a header
# precompiled for one or two files costs more than it saves. So are the targets whose
# files do not read records themselves (the command line's, the window's): a header
# included into every file also brings its names into every file's argument-dependent
# lookup (std::quoted against a quoted() of their own).
function(rbfinder_precompile_heavy_targets)
    rbfinder_precompile(TARGETS rbfinder_protocol rbfinder_tools HEADERS ${RBFINDER_PCH_RECORDS})
    rbfinder_precompile(TARGETS rbfinder_discovery rbfinder_app
        HEADERS ${RBFINDER_PCH_RECORDS} ${RBFINDER_PCH_SOCKETS})
    rbfinder_precompile(TARGETS rbfinder_protocol_tests rbfinder_finder_tests
        rbfinder_cli_tests rbfinder_tools_tests rbfinder_app_tests
        HEADERS ${RBFINDER_PCH_RECORDS} ${RBFINDER_PCH_TESTS})
    rbfinder_precompile(TARGETS rbfinder_discovery_tests rbfinder_net_tests
        rbfinder_test_support HEADERS ${RBFINDER_PCH_RECORDS} ${RBFINDER_PCH_SOCKETS} ${RBFINDER_PCH_TESTS})
endfunction()
