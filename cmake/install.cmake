# Installs the library, its headers, a CMake package and a pkg-config file. All of it can be relocated.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kvd_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kvdvm6)
install(TARGETS kvdvm6 EXPORT kvdvm6 INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/kvd TYPE INCLUDE)
install(EXPORT kvdvm6 NAMESPACE kvd:: FILE kvdvm6Config.cmake DESTINATION ${kvd_package_dir})
write_basic_package_version_file(kvdvm6ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kvdvm6ConfigVersion.cmake DESTINATION ${kvd_package_dir})

file(RELATIVE_PATH kvd_prefix_from_pkgconfig ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/kvdvm6.pc.in kvdvm6.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kvdvm6.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
