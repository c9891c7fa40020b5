# Run by `cmake --install`: writes the D-Bus service file for the prefix being installed to, whose
# Exec names the executable where this same install puts it (the prefix is only known now:
# `--prefix` may differ from the configured one; DESTDIR only stages the files and never enters the
# path). Set before including: PALLO_SERVICE_TEMPLATE (the .service.in), PALLO_SERVICE_WORK (a
# build folder for the written file), PALLO_BINDIR and PALLO_DATADIR (as GNUInstallDirs gave them,
# relative to the prefix or absolute).
foreach(kind BINDIR DATADIR)
  if(IS_ABSOLUTE "${PALLO_${kind}}")
    set(full_${kind} "${PALLO_${kind}}")
  else()
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${PALLO_${kind}}")
  endif()
endforeach()

# Exec is split into words like a shell's: quote a path that holds anything else than plain characters.
set(PALLO_PROGRAM "${full_BINDIR}/pallo")
if(PALLO_PROGRAM MATCHES "[^A-Za-z0-9_./+,:=@-]")
  string(REPLACE "'" "'\\''" PALLO_PROGRAM "${PALLO_PROGRAM}")
  set(PALLO_PROGRAM "'${PALLO_PROGRAM}'")
endif()

configure_file("${PALLO_SERVICE_TEMPLATE}" "${PALLO_SERVICE_WORK}/com.corvane.Pallo.service" @ONLY)
file(INSTALL DESTINATION "${full_DATADIR}/dbus-1/services" TYPE FILE
     FILES "${PALLO_SERVICE_WORK}/com.corvane.Pallo.service")
