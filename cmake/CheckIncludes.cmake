# The layers of the source tree and what each may include (project headers only; which Qt
# modules a layer sees follows from what its library links, checked in Layers.cmake).
# Runs at configure time and, as the test "layering", with cmake -DSOURCE_DIR=... -P.
#
#   protocol/   frames, commands, replies, datagrams, vocabulary (no Qt)
#   framework/  Clock, WindowTimers, SyncCall (Qt Core); the dialog framework (Qt Widgets)
#   link/       serial port, TCP, search sockets, frame assembly; it knows no pages
#   session/    the device session, its controllers and the switcher object
#   bridge/     corvane-bridge: its front ends over the switcher object
#   widgets/    controls and pop-ups, with resources/
#   pages/      the Switch, EDID and firmware pages
#   app/        the main window and the application
if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()
set(_core_headers framework/Clock.h framework/WindowTimers.h framework/SyncCall.h
    framework/StopSignals.h)
set(_allowed_protocol protocol/)
set(_allowed_link link/ protocol/)
set(_allowed_session session/ link/ protocol/ ${_core_headers})
set(_allowed_framework framework/)
set(_allowed_widgets framework/ widgets/ resources/)
set(_allowed_resources framework/ widgets/ resources/ protocol/)
set(_allowed_pages framework/ widgets/ resources/ link/ protocol/ session/ pages/)
set(_allowed_cli cli/ session/ link/ protocol/ bridge/Front.h bridge/SwitcherKeeper.h
    ${_core_headers})
set(_allowed_bridge bridge/ session/ link/ protocol/ ${_core_headers})
# The simulator keeps its own copy of the protocol, as the tests' oracle: it shares only the
# frame layout and checksum.
set(_allowed_sim sim/ protocol/Frame.h)

function(corvane_check_includes source_dir)
    set(violations)
    foreach(layer protocol link session framework widgets resources pages cli bridge sim)
        file(GLOB files ${source_dir}/${layer}/*.h ${source_dir}/${layer}/*.cpp)
        foreach(file IN LISTS files)
            file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
            get_filename_component(name ${file} NAME)
            set(core_file FALSE)
            if(layer STREQUAL "framework" AND "framework/${name}" IN_LIST _core_headers)
                set(core_file TRUE)
            elseif(layer STREQUAL "framework" AND name MATCHES "^(Clock|WindowTimers|SyncCall|StopSignals)\\.cpp$")
                set(core_file TRUE)
            endif()
            foreach(line IN LISTS lines)
                string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
                set(ok FALSE)
                if(core_file)
                    if(header IN_LIST _core_headers)
                        set(ok TRUE)
                    endif()
                else()
                    foreach(prefix IN LISTS _allowed_${layer})
                        string(FIND "${header}" "${prefix}" at)
                        if(at EQUAL 0)
                            set(ok TRUE)
                        endif()
                    endforeach()
                endif()
                if(NOT ok)
                    list(APPEND violations "${layer}/${name} includes ${header}")
                endif()
            endforeach()
        endforeach()
    endforeach()
    # The page in front is the window's idea of where a reply goes; the link layer only carries
    # frames.
    file(GLOB link_files ${source_dir}/link/*.h ${source_dir}/link/*.cpp)
    foreach(file IN LISTS link_files)
        file(STRINGS ${file} named REGEX "kPage[A-Z]|CurrentPage|[Pp]age in front|PageHost")
        if(named)
            get_filename_component(name ${file} NAME)
            list(APPEND violations "link/${name} names a page")
        endif()
    endforeach()
    if(violations)
        list(JOIN violations "\n  " text)
        message(FATAL_ERROR "Layer rule broken:\n  ${text}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    corvane_check_includes(${SOURCE_DIR})
    message(STATUS "Layer includes: all within their rules")
endif()
