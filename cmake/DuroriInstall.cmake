# What `cmake --install` puts where (GNU folders under CMAKE_INSTALL_PREFIX),
# and the helpers that other folders use for their install rules. Every
# install rule names its component, and each component is a Debian package
# (packaging/, CPack) that carries exactly what its rules install, so a
# program or manual page that a folder installs joins its package by itself:
#
#   cli   package durori-cli: the command-line program and what serves it;
#         never anything that links Qt
#   gui   package durori: the window program and the desktop's files
#
#   durori_install_man_page(<file.N> <component>)
#                                       gzips the page at build time and
#                                       installs it into share/man/manN

include(GNUInstallDirs)

# Folders 0755 whatever the umask of the machine that installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A program built with the test hook must never be installed or packaged.
if(DURORI_TEST_HOOK)
  install(CODE "message(FATAL_ERROR \"This build folder was configured with -DDURORI_TEST_HOOK=ON (the tests' \
remote control of the window). Install from a build folder configured without it.\")" ALL_COMPONENTS)
endif()

# Compresses <source> into <output> at build time the way Debian wants it:
# gzip -9 without a name or time stamp, so equal input gives equal bytes.
function(durori_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" durori-gzip ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

function(durori_install_man_page source component)
  get_filename_component(name ${source} NAME)
  string(REGEX MATCH "[1-9]$" section ${name})
  if(NOT section)
    message(FATAL_ERROR "durori_install_man_page: ${name} has no section number at its end")
  endif()
  set(output ${PROJECT_BINARY_DIR}/man/${name}.gz)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  durori_gzip(${source} ${output})
  add_custom_target(man-${name} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
