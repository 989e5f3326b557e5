# The browser build: Debian's emscripten and its CMake platform file.
#
# Debian ships emscripten's libraries prebuilt in a read-only cache, which emcc
# also wants to lock and write. The build gets a cache folder of its own that
# shows those libraries through links, and every compile and link is given it,
# however the build is started. emcc's JS optimiser needs the acorn module,
# which Debian keeps in /usr/share/nodejs.
set(tonalux_system_cache /usr/share/emscripten/cache)
if(NOT DEFINED ENV{EM_CACHE})
  set(ENV{EM_CACHE} ${CMAKE_BINARY_DIR}/emscripten-cache)
endif()
foreach(entry sysroot sysroot_install.stamp)
  if(NOT EXISTS $ENV{EM_CACHE}/${entry})
    file(MAKE_DIRECTORY $ENV{EM_CACHE})
    file(CREATE_LINK ${tonalux_system_cache}/${entry} $ENV{EM_CACHE}/${entry} SYMBOLIC)
  endif()
endforeach()
if(NOT DEFINED ENV{NODE_PATH})
  set(ENV{NODE_PATH} /usr/share/nodejs)
endif()

set(tonalux_emscripten_env ${CMAKE_COMMAND} -E env EM_CACHE=$ENV{EM_CACHE} NODE_PATH=$ENV{NODE_PATH})
set(CMAKE_C_COMPILER_LAUNCHER ${tonalux_emscripten_env} CACHE STRING "")
set(CMAKE_CXX_COMPILER_LAUNCHER ${tonalux_emscripten_env} CACHE STRING "")
set(CMAKE_CXX_LINKER_LAUNCHER ${tonalux_emscripten_env} CACHE STRING "")

# The platform ends a program with an exception, caught where the host started it.
set(CMAKE_CXX_FLAGS_INIT -fexceptions)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fexceptions)

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
