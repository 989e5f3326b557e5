# One library per layer, each compiled against a view of the tree that holds
# only the headers its layer may use: an include that crosses a layer the
# wrong way is a "file not found", not a matter of review. Each layer is a
# folder.
#
#   tonalux_machine    platform/platform.h, platform/machine/
#   tonalux_screen     screen/                  sees the platform header only
#   tonalux_app        app/                     sees the platform header and screen/
#   tonalux_sound_values platform/host/sound_values/ the plain values of sound that the core and
#                      audio share (the settings of a tone, the WAV's samples, the card's
#                      buffer, the output's setup); headers only, seeing nothing of the tree
#   tonalux_audio      platform/host/audio/     sees the machine and the sound values; no SDL, no
#                      OS (builds for the web)
#   tonalux_host_core  platform/host/core/      what every host shares, the page's too: the PC's
#                      keys, the display, code page 437, UTF-8, messages, the run's record,
#                      the settings' one parser and the exit codes; sees the sound values
#                      and the machine, no audio, command line, OS or SDL
#   tonalux_sound_card platform/host/sound_card/ SDL's sound card, and the sinks a run's options
#                      choose on it; sees audio, machine, the host core, the signals'
#                      give-back stack and the sound server
#   tonalux_sound_server platform/host/sound_server/ the PulseAudio server asked through
#                      libpulse, loaded at run time (PipeWire's service too): whether it
#                      answers, what it says of its outputs; sees audio's plain values only
#   tonalux_signals    platform/host/signals/   the handlers of the signals that end the process
#   tonalux_posix      platform/host/posix/     the OS's own resources held by one owner each (a
#                      file descriptor); headers only, seeing nothing of the tree
#   tonalux_options    platform/host/options/   the command line (CLI11 over the core's settings)
#                      and the user screen it names; sees the core and audio
#   tonalux_outputs    platform/host/outputs/   the files and sinks a run leaves, its own and those
#                      a host declares; sees the options, the signals, the core and audio
#   tonalux_host       options, outputs, signals and posix: what the native hosts share
#   tonalux_headless   platform/host/headless/  sees the shared host code, text_mode and png
#   tonalux_real_time  platform/host/real_time/ the real-clock core; sees the host core and audio
#   tonalux_run        platform/host/run/       the one real-time run sequence and the sound check;
#                      sees the real-clock core, the shared host code and the sound card
#   tonalux_terminal   platform/host/terminal/  sees the run sequence and the shared host code
#   tonalux_text_mode  platform/host/text_mode/ the VGA's picture of a screen; sees the host core
#                      and the machine, links neither SDL nor the OS's own calls
#   tonalux_window     platform/host/window/    SDL's video; sees the real-clock core, text mode, PNG
#   tonalux_png        platform/host/png/       pictures as PNG files (libspng); sees text_mode
#   tonalux_history    platform/host/history/   --history: the kept records read, shown as text
#                      and as a picture; sees the shared host code, text mode and PNG

set(TONALUX_VIEWS ${CMAKE_BINARY_DIR}/include-views)

# A folder that shows the given files and folders of the source tree, at
# their own paths, and nothing else.
function(tonalux_view name)
  set(root ${TONALUX_VIEWS}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

tonalux_view(api platform/platform.h)
tonalux_view(machine platform/machine)
tonalux_view(screen screen)
tonalux_view(app app)
tonalux_view(sound_values platform/host/sound_values)
tonalux_view(audio platform/host/audio)
tonalux_view(sound_card platform/host/sound_card)
tonalux_view(sound_server platform/host/sound_server)
tonalux_view(host_core platform/host/core)
tonalux_view(signals platform/host/signals)
tonalux_view(posix platform/host/posix)
tonalux_view(options platform/host/options)
tonalux_view(outputs platform/host/outputs)
tonalux_view(headless platform/host/headless)
tonalux_view(real_time platform/host/real_time)
tonalux_view(run platform/host/run)
tonalux_view(terminal platform/host/terminal)
tonalux_view(text_mode platform/host/text_mode)
tonalux_view(window platform/host/window)
tonalux_view(png platform/host/png)
tonalux_view(history platform/host/history)

# A layer of the folder's sources; the files given after the folder (relative
# to the tree) belong to another layer.
function(tonalux_layer target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(elsewhere IN LISTS ARGN)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${elsewhere})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_compile_features(${target} PUBLIC cxx_std_20)
  tonalux_layer_of(${target} ${folder})
endfunction()

# The layer graph, written once: the files directly in a folder (or one file)
# are compiled by a target, and may include what that target's include views
# show. tonalux_write_layer_graph writes it for tests/include_rules.sh, which
# names each crossing with its line.
function(tonalux_layer_of target path)
  set_property(GLOBAL APPEND PROPERTY TONALUX_LAYER_GRAPH
    "${path}\t$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
endfunction()

function(tonalux_write_layer_graph)
  get_property(lines GLOBAL PROPERTY TONALUX_LAYER_GRAPH)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layer_graph.txt CONTENT "${content}\n")
endfunction()

# Include views are usage requirements of interface libraries, so that a
# layer's users see a layer's headers only when they link to it.
foreach(view api machine screen app sound_values audio host_core sound_card sound_server signals posix options outputs headless
    real_time run terminal text_mode window png history)
  add_library(tonalux_view_${view} INTERFACE)
  target_include_directories(tonalux_view_${view} INTERFACE ${TONALUX_VIEWS}/${view})
endforeach()

tonalux_layer(tonalux_machine platform/machine)
tonalux_layer_of(tonalux_machine platform/platform.h)
target_link_libraries(tonalux_machine PUBLIC tonalux_view_api tonalux_view_machine)

# The toolkit and the program call the platform's services but see only its
# header: the machine is linked, its headers are not shown.
tonalux_layer(tonalux_screen screen)
target_link_libraries(tonalux_screen PUBLIC tonalux_view_api tonalux_view_screen
  INTERFACE $<LINK_ONLY:tonalux_machine>)

tonalux_layer(tonalux_app app)
target_link_libraries(tonalux_app PUBLIC tonalux_view_app
  PRIVATE tonalux_view_api tonalux_view_screen
  INTERFACE $<LINK_ONLY:tonalux_screen>)

tonalux_layer(tonalux_host_core platform/host/core)
target_link_libraries(tonalux_host_core PUBLIC tonalux_view_host_core tonalux_sound_values
  tonalux_machine)
# The record's JSON line is written with nlohmann's header-only library, the
# page's too: emscripten is shown that library's folder alone, not /usr/include.
target_compile_definitions(tonalux_host_core PRIVATE TONALUX_VERSION="${PROJECT_VERSION}")
if(EMSCRIPTEN)
  set(TONALUX_NLOHMANN_JSON /usr/include/nlohmann CACHE PATH "nlohmann-json3-dev's headers")
  if(NOT EXISTS ${TONALUX_NLOHMANN_JSON}/json.hpp)
    message(FATAL_ERROR "${TONALUX_NLOHMANN_JSON}/json.hpp is missing (Debian package "
      "nlohmann-json3-dev; scripts/setup.sh installs it)")
  endif()
  file(MAKE_DIRECTORY ${TONALUX_VIEWS}/nlohmann_json)
  file(CREATE_LINK ${TONALUX_NLOHMANN_JSON} ${TONALUX_VIEWS}/nlohmann_json/nlohmann SYMBOLIC)
  target_include_directories(tonalux_host_core SYSTEM PRIVATE ${TONALUX_VIEWS}/nlohmann_json)
else()
  target_link_libraries(tonalux_host_core PRIVATE nlohmann_json::nlohmann_json)
endif()

# Headers only: audio's view shows them, to every layer that sees audio.
add_library(tonalux_sound_values INTERFACE)
target_link_libraries(tonalux_sound_values INTERFACE tonalux_view_sound_values)
target_link_libraries(tonalux_view_audio INTERFACE tonalux_view_sound_values)

tonalux_layer(tonalux_audio platform/host/audio)
target_link_libraries(tonalux_audio PUBLIC tonalux_view_audio tonalux_sound_values tonalux_machine)

# The text-mode font is made from the console fonts installed on the build
# machine; the program reads no font file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TONALUX_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "Where console-setup's fonts are")
set(vga_fonts Uni2-VGA16 FullGreek-VGA16 Uni1-VGA16)
list(TRANSFORM vga_fonts PREPEND ${TONALUX_CONSOLE_FONTS}/)
list(TRANSFORM vga_fonts APPEND .psf.gz)
foreach(font IN LISTS vga_fonts)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: the text-mode font is made from it "
      "(Debian package console-setup-linux; scripts/setup.sh installs it)")
  endif()
endforeach()
set(vga_font_source ${CMAKE_BINARY_DIR}/generated/vga_font.cpp)
add_custom_command(OUTPUT ${vga_font_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/vga_font.py ${vga_font_source}
    ${PROJECT_SOURCE_DIR}/platform/host/core/cp437.cpp ${vga_fonts}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/vga_font.py ${PROJECT_SOURCE_DIR}/platform/host/core/cp437.cpp
    ${vga_fonts}
  COMMENT "Making the text-mode font from the console fonts")

tonalux_layer(tonalux_text_mode platform/host/text_mode)
target_sources(tonalux_text_mode PRIVATE ${vga_font_source})
target_link_libraries(tonalux_text_mode PUBLIC tonalux_view_text_mode tonalux_host_core
  tonalux_machine)

tonalux_layer(tonalux_real_time platform/host/real_time)
target_link_libraries(tonalux_real_time PUBLIC tonalux_view_real_time tonalux_host_core
  tonalux_audio tonalux_machine)

# The page for browsers takes the layers above and its own; what follows needs
# the command line, the terminal or SDL.
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/web.cmake)
  return()
endif()

# libpulse's headers at build time; the library itself is loaded when the
# server is first asked, so that the program runs where it is not installed.
find_path(TONALUX_PULSE_INCLUDE pulse/introspect.h)
if(NOT TONALUX_PULSE_INCLUDE)
  message(FATAL_ERROR "pulse/introspect.h is missing (Debian package libpulse-dev; "
    "scripts/setup.sh installs it)")
endif()
# libpipewire's likewise, for what its graph says of the program's stream.
find_path(TONALUX_PIPEWIRE_INCLUDE pipewire/pipewire.h PATH_SUFFIXES pipewire-0.3)
find_path(TONALUX_SPA_INCLUDE spa/pod/parser.h PATH_SUFFIXES spa-0.2)
if(NOT TONALUX_PIPEWIRE_INCLUDE OR NOT TONALUX_SPA_INCLUDE)
  message(FATAL_ERROR "pipewire/pipewire.h is missing (Debian package libpipewire-0.3-dev; "
    "scripts/setup.sh installs it)")
endif()
tonalux_layer(tonalux_sound_server platform/host/sound_server)
target_include_directories(tonalux_sound_server SYSTEM PRIVATE ${TONALUX_PULSE_INCLUDE}
  ${TONALUX_PIPEWIRE_INCLUDE} ${TONALUX_SPA_INCLUDE})
target_link_libraries(tonalux_sound_server PUBLIC tonalux_view_sound_server tonalux_view_audio
  PRIVATE ${CMAKE_DL_LIBS})

tonalux_layer(tonalux_sound_card platform/host/sound_card)
target_link_libraries(tonalux_sound_card PUBLIC tonalux_view_sound_card tonalux_host_core
  tonalux_audio tonalux_machine PRIVATE SDL2::SDL2 tonalux_signals tonalux_sound_server)

tonalux_layer(tonalux_signals platform/host/signals)
target_link_libraries(tonalux_signals PUBLIC tonalux_view_signals)

# Headers only: a target that uses them links the view.
add_library(tonalux_posix INTERFACE)
target_link_libraries(tonalux_posix INTERFACE tonalux_view_posix)

tonalux_layer(tonalux_options platform/host/options)
target_link_libraries(tonalux_options PUBLIC tonalux_view_options tonalux_host_core tonalux_audio
  tonalux_machine tonalux_posix
  PRIVATE CLI11::CLI11)
target_compile_definitions(tonalux_options PRIVATE TONALUX_VERSION="${PROJECT_VERSION}")

tonalux_layer(tonalux_outputs platform/host/outputs)
target_link_libraries(tonalux_outputs PUBLIC tonalux_view_outputs tonalux_options tonalux_signals
  tonalux_host_core tonalux_audio tonalux_machine
  PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(tonalux_outputs PRIVATE TONALUX_VERSION="${PROJECT_VERSION}")

add_library(tonalux_host INTERFACE)
target_link_libraries(tonalux_host INTERFACE tonalux_options tonalux_outputs tonalux_signals
  tonalux_posix)

tonalux_layer(tonalux_headless platform/host/headless)
target_link_libraries(tonalux_headless PUBLIC tonalux_view_headless tonalux_host
  PRIVATE tonalux_png nlohmann_json::nlohmann_json)

tonalux_layer(tonalux_run platform/host/run)
target_link_libraries(tonalux_run PUBLIC tonalux_view_run tonalux_real_time tonalux_host
  tonalux_sound_card)

tonalux_layer(tonalux_terminal platform/host/terminal)
target_link_libraries(tonalux_terminal PUBLIC tonalux_view_terminal tonalux_run tonalux_real_time
  tonalux_host)

find_package(X11 REQUIRED)
tonalux_layer(tonalux_window platform/host/window)
target_link_libraries(tonalux_window PUBLIC tonalux_view_window tonalux_run tonalux_real_time tonalux_text_mode
  tonalux_png tonalux_host SDL2::SDL2 PRIVATE X11::X11)

# pkg-config itself: only by chance did another find module load it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
tonalux_layer(tonalux_png platform/host/png)
target_link_libraries(tonalux_png PUBLIC tonalux_view_png tonalux_text_mode
  PRIVATE PkgConfig::SPNG)

tonalux_layer(tonalux_history platform/host/history)
target_link_libraries(tonalux_history PUBLIC tonalux_view_history tonalux_png tonalux_text_mode
  tonalux_host PRIVATE nlohmann_json::nlohmann_json)

# The platform owns main: it sees the hosts and the platform header, never app/.
add_executable(tonalux platform/host/main.cpp)
tonalux_layer_of(tonalux platform/host/main.cpp)
target_link_libraries(tonalux PRIVATE tonalux_headless tonalux_terminal tonalux_window
  tonalux_history $<LINK_ONLY:tonalux_app>)
