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
  _tonalux_shown_text)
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

set(page_files index.html page.css page.js canvas_fit.js touch.js screen_text.js worklet.js history.js history.css)
list(TRANSFORM page_files PREPEND ${PROJECT_SOURCE_DIR}/platform/host/web/page/
  OUTPUT_VARIABLE page_sources)
list(TRANSFORM page_files PREPEND ${page_folder}/ OUTPUT_VARIABLE page_copies)
add_custom_command(OUTPUT ${page_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${page_folder}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page_sources} ${page_folder}
  DEPENDS ${page_sources}
  COMMENT "Copying the page's HTML and scripts")
add_custom_target(tonalux_page_files ALL DEPENDS ${page_copies})
