# Installs the build into a scratch prefix and checks what a desktop needs: the executable, a valid
# desktop entry and the icon. Run with -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=<desktop-file-validate>.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(path bin/pallo share/applications/com.corvane.Pallo.desktop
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
