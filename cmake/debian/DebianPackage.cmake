# What Debian asks of the package beyond peres's own files (lintian checks it): /usr/share/doc/peres
# with the machine-readable copyright file and the changelog, compressed as gzip -9n does (no name,
# no time stamp). The package is native (its version has no Debian revision), so the changelog is
# changelog.gz; its latest entry must name the project's version.
set(debian_sources ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${debian_sources}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^peres \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins \"${changelog_head}\": its latest entry must be "
                      "peres (${PROJECT_VERSION}), the version project() sets")
endif()

set(changelog ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${debian_sources}/changelog ${changelog}
  COMMAND gzip -9nf ${changelog}
  DEPENDS ${debian_sources}/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${debian_sources}/copyright ${changelog}.gz DESTINATION share/doc/peres)

# dh_strip's sections too: strip leaves the compilers' .comment notes.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/peres\" COMMAND_ERROR_IS_FATAL ANY)
endif()")

# A read-only GOT, as Debian's hardening asks: binding the few libc and zlib symbols at start costs
# nothing measurable.
if(TARGET peres AND NOT TRAMEVO_SANITIZE AND NOT TRAMEVO_FUZZ)
  target_link_options(peres PRIVATE -Wl,-z,now)
endif()
