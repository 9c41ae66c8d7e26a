# Manual pages of the programs, for the systems that read them.

# veltrana_man_page(<program> <source.1.in>): fills in the version, compresses the page as Debian
# installs them (gzip -9n: the highest level, no time stamp, so the package is reproducible),
# builds it with <program> and installs it under share/man/man1.
function(veltrana_man_page program source)
  if(WIN32)
    return()
  endif()
  get_filename_component(name ${source} NAME_WLE)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nkf ${name}
    DEPENDS ${page}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Compressing the manual page ${name}"
    VERBATIM)
  add_custom_target(${program}-man-page DEPENDS ${page}.gz)
  add_dependencies(${program} ${program}-man-page)
  install(FILES ${page}.gz DESTINATION share/man/man1)
endfunction()
