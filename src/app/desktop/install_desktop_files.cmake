# Runs at install time, from cmake_install.cmake, where CMAKE_INSTALL_PREFIX is
# the prefix being installed to; file(INSTALL) adds DESTDIR and records the
# files in the install manifest.
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${BRAMLEX_${dir}}")
    set(${dir} "${BRAMLEX_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${BRAMLEX_${dir}}")
  endif()
endforeach()

set(BRAMLEX_PROGRAM "${BINDIR}/bramlex")
set(BRAMLEX_WRAPPER "${BINDIR}/bramlex-pkexec")
foreach(file bramlex.desktop org.bramlex.bramlex.policy bramlex-pkexec)
  configure_file("${BRAMLEX_DESKTOP_SOURCES}/${file}.in" "${BRAMLEX_DESKTOP_STAGING}/${file}" @ONLY)
endforeach()

file(INSTALL DESTINATION "${BINDIR}" TYPE PROGRAM FILES "${BRAMLEX_DESKTOP_STAGING}/bramlex-pkexec")
file(INSTALL DESTINATION "${DATADIR}/applications" TYPE FILE FILES "${BRAMLEX_DESKTOP_STAGING}/bramlex.desktop")
file(INSTALL DESTINATION "${DATADIR}/polkit-1/actions" TYPE FILE
     FILES "${BRAMLEX_DESKTOP_STAGING}/org.bramlex.bramlex.policy")
