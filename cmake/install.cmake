# What cmake --install puts where: GNUInstallDirs folders under
# CMAKE_INSTALL_PREFIX (and DESTDIR). Three components, one per package:
#   lib     the module, the definition store, the embedding library
#           libivlhost.so with host/ivl_host.h, ivl.pc and the CMake package
#           (find_package(ivl) gives ivl::ivlhost), the SQLite extension
#   cli     the ivl command, its man page ivl(1) and its bash completion
#   python  the Python package (python/CMakeLists.txt)
# The libraries share one folder: the host loads the module and the store
# from the folder that holds libivlhost.so, and the command looks for them
# in the library folder relative to its own (bin/../lib/<arch> under /usr).
include(CMakePackageConfigHelpers)

install(TARGETS dorvalme ivlcache LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib)
install(TARGETS ivlhost EXPORT ivlTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib)
install(FILES ${CMAKE_SOURCE_DIR}/host/ivl_host.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT lib)
if(TARGET ivl_sqlite)
  install(TARGETS ivl_sqlite LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib)
endif()

# find_package(ivl): the imported target ivl::ivlhost, relocatable (its
# paths are relative to the installed config file).
install(EXPORT ivlTargets NAMESPACE ivl:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ivl COMPONENT lib)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ivlConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/ivlConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ivl)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ivlConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ivlConfig.cmake ${CMAKE_BINARY_DIR}/cmake/ivlConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ivl COMPONENT lib)

# pkg-config: pkg-config --cflags --libs ivl.
configure_file(${CMAKE_SOURCE_DIR}/cmake/ivl.pc.in ${CMAKE_BINARY_DIR}/cmake/ivl.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ivl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT lib)

if(TARGET ivl)
  install(TARGETS ivl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
  # The man page is made from the built command's own help texts (ivl help,
  # its topics and every command's --help), so the two never disagree.
  find_program(IVL_GZIP gzip)
  set(IVL_MAN_PAGE ${CMAKE_BINARY_DIR}/man/ivl.1)
  add_custom_command(OUTPUT ${IVL_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DIVL=$<TARGET_FILE:ivl> -DOUT=${IVL_MAN_PAGE} -DGZIP=${IVL_GZIP}
            -DRELEASE=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cli/man_page.cmake
    DEPENDS ivl ${CMAKE_SOURCE_DIR}/cli/man_page.cmake
    COMMENT "Writing the man page ivl(1) from ivl help")
  add_custom_target(ivl_man ALL DEPENDS ${IVL_MAN_PAGE})
  if(IVL_GZIP)
    install(FILES ${IVL_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  else()
    install(FILES ${IVL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/cli/ivl.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ivl COMPONENT cli)
endif()
