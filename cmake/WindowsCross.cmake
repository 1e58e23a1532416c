# What the Windows cross build (cmake/mingw-w64-x86_64.cmake) takes from the
# build machine: the header-only libraries of its Debian packages (nlohmann-
# json, CLI11), offered through small package files of the build folder so
# that no Linux include folder reaches the Windows compiler; and GoogleTest,
# built for the target from Debian's sources (package googletest).
set(DURORI_HOST_INCLUDE /usr/include CACHE PATH "Folder of the build machine's header-only libraries")
set(DURORI_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")

set(_headers ${PROJECT_BINARY_DIR}/host-headers)
set(_packages ${PROJECT_BINARY_DIR}/cross-packages)
file(MAKE_DIRECTORY ${_headers})

# durori_header_package(<package> <target> <folder under DURORI_HOST_INCLUDE>)
function(durori_header_package package target folder)
  if(NOT EXISTS ${DURORI_HOST_INCLUDE}/${folder})
    message(FATAL_ERROR "${DURORI_HOST_INCLUDE}/${folder} is missing (scripts/deps.sh windows installs it)")
  endif()
  file(CREATE_LINK ${DURORI_HOST_INCLUDE}/${folder} ${_headers}/${folder} SYMBOLIC)
  file(WRITE ${_packages}/${package}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${_headers}\")\n"
       "endif()\n")
  set(${package}_DIR ${_packages}/${package} CACHE PATH "" FORCE)
endfunction()

durori_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
durori_header_package(CLI11 CLI11::CLI11 CLI)

if(DURORI_TESTS)
  if(NOT EXISTS ${DURORI_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${DURORI_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Win32 threads inside GoogleTest
  # Its targets come with the GTest:: names the tests link.
  add_subdirectory(${DURORI_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
