# Installing tonalux (cmake --install) and packaging it for Debian (cpack -G DEB).
#
# Included at the end of the top CMakeLists.txt. CPack also runs this same file
# as its pre-build script, in the staging folder of the Debian package: see the
# section at the end.

if(NOT DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY)

  include(GNUInstallDirs)

  # Directories made by an install get the usual modes whatever the umask.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  install(TARGETS tonalux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/tonalux.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The record's schema, which the manual's FILES names.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/results.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The window host in the desktop's menu of programs.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/desktop/tonalux.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/desktop/tonalux.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # The maintainer as Debian's own tools take it (DEBFULLNAME, DEBEMAIL), else
  # the last author as the tree's own history names it, else as `git archive`
  # wrote it into last_author.txt (export-subst), for a release tarball.
  if(NOT TONALUX_MAINTAINER)
    find_package(Git QUIET)
    set(maintainer "")
    set(top "")
    if(GIT_FOUND)
      # Only the tree's own history: a tarball unpacked in another checkout is not of it.
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE top
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_dir)
    if(top)
      file(REAL_PATH "${top}" top)
    endif()
    if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
      set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    elseif(top STREQUAL source_dir)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>"
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE maintainer
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    else()
      file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/last_author.txt maintainer LIMIT_COUNT 1)
    endif()
    if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
      set(maintainer "The tonalux developers <tonalux@localhost>")
      message(STATUS "The Debian package's maintainer is a stand-in: set DEBFULLNAME and "
                     "DEBEMAIL, or TONALUX_MAINTAINER")
    endif()
    set(TONALUX_MAINTAINER "${maintainer}"
        CACHE STRING "Maintainer of the Debian package, 'Name <address>'" FORCE)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tonalux)
  set(CPACK_PACKAGE_VENDOR "The tonalux developers")
  set(CPACK_PACKAGE_CONTACT "${TONALUX_MAINTAINER}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode hearing test on a small virtual PC")
  # Debian's extended description: paragraphs apart by an empty line.
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
         "A hearing test from the DOS days, in a modern Linux terminal or in a window\n"
         "of its own with the PC's VGA text mode. A tone sweeps in frequency, rising\n"
         "from 8 Hz to 32 kHz in steps of 8 Hz (first heard at 24 Hz: the PC speaker\n"
         "plays nothing below 19 Hz) or falling from 79 Hz to 1 Hz. The user presses\n"
         "a key the moment it can no longer be heard, and the program shows the\n"
         "frequency reached and a short verdict.\n"
         "\n"
         "The sound is rendered through SDL2 so that a test can trust it: only the\n"
         "harmonics below the Nyquist frequency, one level for every tone, no clicks.\n"
         "A headless host runs the program on a virtual clock with scripted keys and\n"
         "writes a JSON report, PNG pictures of the screen, a WAV file of the sound\n"
         "or a log of the tones. The same program also builds as a web page.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TONALUX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

  # Read back by the pre-build section below, which runs inside CPack.
  set(CPACK_TONALUX_CHANGELOG_DATE "Tue, 22 Dec 2026 08:00:00 +0000")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})

  include(CPack)
  return()
endif()

# ---- Pre-build: the staging folder of the Debian package, before it is packed.
# Debian wants its manual pages and changelog compressed with gzip -9n (no name,
# no time stamp, so the same sources give the same package) and its programs
# stripped of notes.

set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${staged}/bin/tonalux")
  message(FATAL_ERROR "tonalux is not staged in ${staged}")
endif()
find_program(TONALUX_GZIP gzip REQUIRED)

function(tonalux_gzip file)
  execute_process(COMMAND ${TONALUX_GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
  file(CHMOD ${file}.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# As Debian's own packages are: without the compiler's notes, which no one reads.
find_program(TONALUX_STRIP strip REQUIRED)
file(GLOB programs ${staged}/bin/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${TONALUX_STRIP} --remove-section=.comment --remove-section=.note
                          ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

file(GLOB manual_pages ${staged}/share/man/man1/*.1)
foreach(page IN LISTS manual_pages)
  tonalux_gzip(${page})
endforeach()

set(changelog "${staged}/share/doc/tonalux/changelog.Debian")
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(WRITE ${changelog}
     "tonalux (${version}) unstable; urgency=medium\n"
     "\n"
     "  * First release: the hearing test in the terminal, in a window with the\n"
     "    VGA text mode and headless on a virtual clock; sound through SDL2; WAV,\n"
     "    tone logs, results and PNG pictures; a manual page and a desktop entry.\n"
     "\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_TONALUX_CHANGELOG_DATE}\n")
tonalux_gzip(${changelog})
