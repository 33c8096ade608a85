# What `cmake --install` puts under the prefix: the two shared libraries, the
# public headers, torvex-buildd and torvex-soak, pkg-config files and a CMake
# package (find_package(torvexpy) gives torvexpy::torvexpy and torvexpy::torvexsim).
# Everything found after installing is relative to the prefix, so an install
# into a staging directory works as well as one into /usr/local.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(torvexpy torvexsim PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${TORVEX_API_VERSION})
# libtorvexpy needs libtorvexsim beside it; the programs find both one level up.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(torvexpy PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(torvex-soak PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
# torvex-soak's default project, found from the program's own place.
set(soak_project_dir ${CMAKE_INSTALL_DATADIR}/torvexpy/soak-project)
file(RELATIVE_PATH bin_to_soak_project /${CMAKE_INSTALL_BINDIR} /${soak_project_dir})
target_compile_definitions(torvex-soak PRIVATE TORVEX_SOAK_PROJECT_FROM_BINDIR="${bin_to_soak_project}")

install(TARGETS torvexpy torvexsim EXPORT torvexpyTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS torvex-buildd torvex-soak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The design torvex-soak streams by default.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/data/program-project/ DESTINATION ${soak_project_dir})

# Every header of include/ is public; the virtual bridge's go under torvexsim/.
file(GLOB public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/include/torvexsim DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# pkg-config files that find the prefix from their own place.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
foreach(module torvexpy torvexsim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/${module}.pc.in ${PROJECT_BINARY_DIR}/${module}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/torvexpy)
install(EXPORT torvexpyTargets NAMESPACE torvexpy:: DESTINATION ${cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/torvexpyConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/torvexpyConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/torvexpyConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/torvexpyConfig.cmake ${PROJECT_BINARY_DIR}/torvexpyConfigVersion.cmake
        DESTINATION ${cmake_dir})
