# What `cmake --install` puts in place: the interface headers under include/kavro, the
# shared library, a CMake package (find_package(Kavro) gives Kavro::kavro) and kavro.pc.
include(CMakePackageConfigHelpers)

set(KAVRO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavro)

file(GLOB kavro_interface_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/interface/*.hpp)
install(FILES ${kavro_interface_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavro)

install(TARGETS kavro EXPORT KavroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT KavroTargets NAMESPACE Kavro:: DESTINATION ${KAVRO_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/KavroConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KavroConfig.cmake INSTALL_DESTINATION ${KAVRO_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KavroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavroConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KavroConfigVersion.cmake
  DESTINATION ${KAVRO_PACKAGE_DIR})

# kavro.pc finds the prefix from its own place, so an install to any --prefix works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KAVRO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH kavro_pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  set(KAVRO_PC_PREFIX "\${pcfiledir}/${kavro_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/kavro.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kavro.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
