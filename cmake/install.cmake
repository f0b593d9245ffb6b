# Installing the library: the shared library (with its import library on
# Windows), the header, a CMake package (kelmoConfig.cmake, its version file
# and the exported target kelmo::kelmo_ffi) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KELMO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelmo)

install(TARGETS kelmo_ffi EXPORT kelmoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/kelmo-ffi/include/kelmo_ffi.h
  ${KELMO_GENERATED_INCLUDE_DIR}/kelmo_ffi_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT kelmoTargets NAMESPACE kelmo:: DESTINATION ${KELMO_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kelmoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kelmoConfig.cmake
  INSTALL_DESTINATION ${KELMO_INSTALL_CMAKEDIR})
# Within a major version the C interface only grows.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kelmoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/kelmoConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/kelmoConfigVersion.cmake
  DESTINATION ${KELMO_INSTALL_CMAKEDIR})

# The pkg-config file locates the prefix from its own place, so an installed
# tree may be moved (or installed with cmake --install --prefix).
file(RELATIVE_PATH KELMO_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KELMO_PC_TO_PREFIX "${KELMO_PC_TO_PREFIX}")
file(RELATIVE_PATH KELMO_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH KELMO_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelmo_ffi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kelmo_ffi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelmo_ffi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
