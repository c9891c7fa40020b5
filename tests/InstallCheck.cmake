# Installs the build into a scratch prefix and checks what a desktop needs: the executable that
# loads the installed launch and GUI modules and itself no Qt library, the address-book module
# that holds the libraries the GUI module leaves out, a valid desktop entry, the icon and a
# D-Bus service file that starts the installed executable. Then stages an install for another prefix
# (one with a space) under DESTDIR, whose service file must name the executable at that prefix, not
# inside the staging folder, and whose executable still finds its GUI module.
# Run with -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=<CMAKE_INSTALL_LIBDIR> -DVALIDATE=<desktop-file-validate>
# -DOBJDUMP=<objdump>.

# Fails unless `executable` (under `root` + `prefix`) loads its GUI module: with an option of Qt's
# GUI application on its command line, only that module can answer --version.
function(check_gui_module executable)
  execute_process(COMMAND ${executable} -platform offscreen --version
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT output MATCHES "^Pallo [0-9]")
    message(FATAL_ERROR "${executable} did not run its GUI module (${status}): ${output}${errors}")
  endif()
endfunction()

# Fails unless the service file under `root` (the DESTDIR, or empty) + `prefix` starts
# `prefix`/bin/pallo for the bus, and that executable was installed.
function(check_service root prefix)
  set(service "${root}${prefix}/share/dbus-1/services/com.corvane.Pallo.service")
  if(NOT EXISTS "${service}")
    message(FATAL_ERROR "not installed: ${service}")
  endif()
  file(STRINGS "${service}" names REGEX "^Name=")
  if(NOT names STREQUAL "Name=com.corvane.Pallo")
    message(FATAL_ERROR "${service}: expected Name=com.corvane.Pallo, found '${names}'")
  endif()
  file(STRINGS "${service}" execs REGEX "^Exec=")
  list(LENGTH execs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${service}: expected one Exec line, found '${execs}'")
  endif()
  string(REGEX REPLACE "^Exec=" "" command "${execs}")
  separate_arguments(words UNIX_COMMAND "${command}")
  if(NOT words STREQUAL "${prefix}/bin/pallo;--gapplication-service")
    message(FATAL_ERROR "${service}: Exec=${command} does not start ${prefix}/bin/pallo --gapplication-service")
  endif()
  if(NOT EXISTS "${root}${prefix}/bin/pallo" OR IS_DIRECTORY "${root}${prefix}/bin/pallo")
    message(FATAL_ERROR "${service}: its executable ${root}${prefix}/bin/pallo is not installed")
  endif()
endfunction()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(path bin/pallo ${LIBDIR}/pallo/pallo-gui.so ${LIBDIR}/pallo/pallo-launch.so ${LIBDIR}/pallo/pallo-address-book.so
             share/applications/com.corvane.Pallo.desktop
             share/icons/hicolor/scalable/apps/com.corvane.Pallo.svg)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/com.corvane.Pallo.desktop
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "desktop-file-validate rejected the installed desktop entry")
endif()
check_service("" "${PREFIX}")
check_gui_module(${PREFIX}/bin/pallo)
# `pallo --toggle` hands its request over without loading Qt: the executable links libdbus and no
# Qt library; --help and --version load the launch module, which links QtCore and nothing of the GUI.
function(needed_libraries file result)
  execute_process(COMMAND ${OBJDUMP} -p ${file} RESULT_VARIABLE status OUTPUT_VARIABLE headers)
  string(REGEX MATCHALL "NEEDED[ \t]+[^\n]+" needed "${headers}")
  if(NOT status EQUAL 0 OR NOT needed MATCHES "libc\\.so")
    message(FATAL_ERROR "could not read the libraries ${file} needs: ${status}")
  endif()
  set(${result} "${needed}" PARENT_SCOPE)
endfunction()
needed_libraries(${PREFIX}/bin/pallo needed)
if(NOT needed MATCHES "libdbus-1" OR needed MATCHES "libQt6")
  message(FATAL_ERROR "the executable bin/pallo must link libdbus and no Qt library: ${needed}")
endif()
needed_libraries(${PREFIX}/${LIBDIR}/pallo/pallo-launch.so needed)
if(NOT needed MATCHES "libQt6Core" OR needed MATCHES "libQt6(Gui|Widgets|Qml|Quick)|libebook|libecal|libsecret|libxcb")
  message(FATAL_ERROR "the launch module links GUI or desktop libraries: ${needed}")
endif()
# The address book's libraries load after the panel's first paint, from their own module: the GUI
# module links none of them.
needed_libraries(${PREFIX}/${LIBDIR}/pallo/pallo-gui.so needed)
if(NOT needed MATCHES "libQt6Quick" OR needed MATCHES "libebook|libecal|libedataserver")
  message(FATAL_ERROR "the GUI module links the address book's libraries: ${needed}")
endif()
needed_libraries(${PREFIX}/${LIBDIR}/pallo/pallo-address-book.so needed)
if(NOT needed MATCHES "libebook" OR NOT needed MATCHES "libecal")
  message(FATAL_ERROR "the address-book module does not link libebook and libecal: ${needed}")
endif()

set(stage "${PREFIX}-staged")
set(staged_prefix "/opt/Pallo Install Check")
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged_prefix}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install with DESTDIR failed: ${status}")
endif()
check_service("${stage}" "${staged_prefix}")
check_gui_module("${stage}${staged_prefix}/bin/pallo")
file(REMOVE_RECURSE ${stage})
