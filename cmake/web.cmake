# The page for browsers: the layers it shares with the other hosts, built with
# emscripten, and the page's own, into a static folder (build-web/page) that
# any web server can serve as it is.
#
#   tonalux_web      platform/host/web/      the page's host: canvas, keys, life
#                    cycle; sees the real-clock core, the text-mode picture,
#                    the shared host core and the synthesis
#   speaker.wasm     platform/host/web/worklet/ the AudioWorklet's synthesis: the
#                    audio library's sources compiled again, into a module of
#                    its own that needs no JavaScript of emscripten's

set(page_folder ${CMAKE_BINARY_DIR}/page)

tonalux_view(web platform/host/web)
add_library(tonalux_view_web INTERFACE)
target_include_directories(tonalux_view_web INTERFACE ${TONALUX_VIEWS}/web)

tonalux_layer(tonalux_web platform/host/web)
target_link_libraries(tonalux_web PUBLIC tonalux_view_web tonalux_real_time tonalux_text_mode
  tonalux_host_core tonalux_audio tonalux_machine)

# The program's waits block; Asyncify lets them sleep in the browser's event
# loop (see the README). Its events and test hook are the page's exports.
add_executable(tonalux_page platform/host/web/main.cpp)
tonalux_layer_of(tonalux_page platform/host/web/main.cpp)
target_link_libraries(tonalux_page PRIVATE tonalux_web $<LINK_ONLY:tonalux_app>)
set(page_exports _main _malloc _free _tonalux_key _tonalux_visibility _tonalux_cells
  _tonalux_shown_cells _tonalux_canvas_size _tonalux_picture
  _tonalux_shown_text _tonalux_check_up_key _tonalux_page_leaving)
list(JOIN page_exports , page_exports)
target_link_options(tonalux_page PRIVATE -sASYNCIFY -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  -sEXPORTED_FUNCTIONS=${page_exports} -sEXPORTED_RUNTIME_METHODS=ccall
  -sINCOMING_MODULE_JS_API=page,print,printErr,onAbort)
set_target_properties(tonalux_page PROPERTIES OUTPUT_NAME tonalux SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${page_folder})

# The audio library's own sources, compiled again without exceptions: the
# module has no JavaScript of emscripten's to catch them. Linking the object
# library links its objects; what the worklet does not call is dropped.
get_target_property(audio_sources tonalux_audio SOURCES)
add_library(tonalux_worklet_audio OBJECT ${audio_sources})
target_link_libraries(tonalux_worklet_audio PUBLIC tonalux_view_audio tonalux_view_machine
  tonalux_view_api)
target_compile_options(tonalux_worklet_audio PRIVATE -fno-exceptions)

add_executable(tonalux_worklet_synth platform/host/web/worklet/worklet_synth.cpp)
target_link_libraries(tonalux_worklet_synth PRIVATE tonalux_worklet_audio)
tonalux_layer_of(tonalux_worklet_synth platform/host/web/worklet)
target_compile_options(tonalux_worklet_synth PRIVATE -fno-exceptions)
target_link_options(tonalux_worklet_synth PRIVATE --no-entry -sSTANDALONE_WASM
  -sALLOW_MEMORY_GROWTH=1 -fno-exceptions)
set_target_properties(tonalux_worklet_synth PROPERTIES OUTPUT_NAME speaker SUFFIX .wasm
  RUNTIME_OUTPUT_DIRECTORY ${page_folder})

set(page_files index.html page.css page.js canvas_fit.js touch.js screen_text.js offline.js
  manifest.json worklet.js history.js history.css check_up.js check_up.css)
list(TRANSFORM page_files PREPEND ${PROJECT_SOURCE_DIR}/platform/host/web/page/
  OUTPUT_VARIABLE page_sources)
list(TRANSFORM page_files PREPEND ${page_folder}/ OUTPUT_VARIABLE page_copies)
add_custom_command(OUTPUT ${page_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${page_folder}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page_sources} ${page_folder}
  DEPENDS ${page_sources}
  COMMENT "Copying the page's HTML and scripts")
add_custom_target(tonalux_page_files ALL DEPENDS ${page_copies})

# The page's icons, drawn at build time by the program's own renderer: a
# program of the text-mode layer run by node, its pictures made PNGs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(tonalux_page_icons platform/host/page_icons/main.cpp)
target_link_libraries(tonalux_page_icons PRIVATE tonalux_text_mode)
# One file: node would fetch a .wasm beside it as an address.
target_link_options(tonalux_page_icons PRIVATE -sENVIRONMENT=node -sNODERAWFS=1
  -sEXIT_RUNTIME=1 -sSINGLE_FILE=1)
set(page_icon_sizes 192 512)
set(page_icons)
set(page_icon_arguments)
foreach(size IN LISTS page_icon_sizes)
  list(APPEND page_icon_arguments ${size} ${CMAKE_BINARY_DIR}/icon-${size}.ppm)
  list(APPEND page_icons ${page_folder}/icon-${size}.png)
endforeach()
set(page_icon_commands)
foreach(size IN LISTS page_icon_sizes)
  list(APPEND page_icon_commands COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/png_of_ppm.py
    ${CMAKE_BINARY_DIR}/icon-${size}.ppm ${page_folder}/icon-${size}.png)
endforeach()
add_custom_command(OUTPUT ${page_icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${page_folder}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tonalux_page_icons> ${page_icon_arguments}
  ${page_icon_commands}
  DEPENDS tonalux_page_icons ${PROJECT_SOURCE_DIR}/cmake/png_of_ppm.py
  COMMENT "Drawing the page's icons")
add_custom_target(tonalux_page_icons_drawn ALL DEPENDS ${page_icons})

# The service worker, named by a hash of every file it keeps.
set(page_kept ${page_files} tonalux.js tonalux.wasm speaker.wasm icon-192.png icon-512.png)
list(TRANSFORM page_kept PREPEND ${page_folder}/ OUTPUT_VARIABLE page_kept_paths)
add_custom_command(OUTPUT ${page_folder}/sw.js
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/service_worker.py
    ${PROJECT_SOURCE_DIR}/platform/host/web/page/sw.js.in ${page_folder}/sw.js ${page_folder}
    ${page_kept}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/service_worker.py
    ${PROJECT_SOURCE_DIR}/platform/host/web/page/sw.js.in ${page_copies} ${page_icons}
    tonalux_page tonalux_worklet_synth $<TARGET_FILE:tonalux_page>
    $<TARGET_FILE:tonalux_worklet_synth>
  COMMENT "Writing the page's service worker")
add_custom_target(tonalux_page_worker ALL DEPENDS ${page_folder}/sw.js)
