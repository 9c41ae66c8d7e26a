# Every kind of source file declares itself once, in its own folder's CMakeLists.txt:
#
#   veltrana_reader(NAME <name> CLASS <class> HEADER <header in the folder>
#                   ENDINGS <ending>... | EVERY_OTHER_NAME
#                   DESCRIPTION <what such a file is, for users>
#                   SOURCES <file>... [LIBS <library>...])
#
# That makes the library veltrana_<name> (the sources, with src/ as the include root, the project's
# warnings, linked to the reader interface, the host layer and LIBS) and records it. The top
# CMakeLists.txt adds each such folder by itself (veltrana_add_reader_folders); src/readers links
# every recorded reader and makes from the records the table ReaderFor picks from
# (veltrana_reader_table). CLASS is a MaterialReader whose constructor takes the host
# (platform::Env&). ENDINGS are compared with the end of a source's name, without case; exactly one
# reader takes EVERY_OTHER_NAME, and is tried last. DESCRIPTION, a few words ("SolidWorks material
# file"), goes with the endings into the table: the manual page's and the README's lists of the
# kinds of FILE are made from it (scripts/regenerate-expected.sh), and a report is never written
# over a file of a declared ending.
function(veltrana_reader)
  cmake_parse_arguments(R "EVERY_OTHER_NAME" "NAME;CLASS;HEADER;DESCRIPTION" "ENDINGS;SOURCES;LIBS" ${ARGN})
  set(where "veltrana_reader in ${CMAKE_CURRENT_LIST_FILE}")
  if(R_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments ${R_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME CLASS HEADER DESCRIPTION SOURCES)
    if(NOT R_${required})
      message(FATAL_ERROR "${where}: ${required} is missing")
    endif()
  endforeach()
  if(NOT R_NAME MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "${where}: NAME ${R_NAME} is not lower-case letters, digits and _")
  endif()
  if(NOT R_CLASS MATCHES "^[A-Za-z_][A-Za-z0-9_:]*$")
    message(FATAL_ERROR "${where}: CLASS ${R_CLASS} is not a C++ class name")
  endif()
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${R_HEADER})
    message(FATAL_ERROR "${where}: HEADER ${R_HEADER} is not in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(R_EVERY_OTHER_NAME AND R_ENDINGS)
    message(FATAL_ERROR "${where}: a reader takes either ENDINGS or EVERY_OTHER_NAME")
  endif()
  if(NOT R_EVERY_OTHER_NAME AND NOT R_ENDINGS)
    message(FATAL_ERROR "${where}: ENDINGS (or EVERY_OTHER_NAME) is missing")
  endif()
  # Written into a C++ string literal and into roff and Markdown: no quote, backslash or markup.
  if(NOT R_DESCRIPTION MATCHES "^[A-Za-z0-9][A-Za-z0-9 ,.:()/+'-]*$")
    message(FATAL_ERROR "${where}: DESCRIPTION \"${R_DESCRIPTION}\" has characters other than letters, digits, spaces and ,.:()/+'-")
  endif()
  foreach(ending ${R_ENDINGS})
    # Written into a C++ string literal: plain name characters only.
    if(NOT ending MATCHES "^[A-Za-z0-9._+~-]+$")
      message(FATAL_ERROR "${where}: ending \"${ending}\" has characters other than letters, digits and ._+~-")
    endif()
  endforeach()

  set(target veltrana_${R_NAME})
  add_library(${target} STATIC ${R_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${R_LIBS} veltrana_source veltrana_platform)
  veltrana_warnings(${target})

  file(RELATIVE_PATH include ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/${R_HEADER})
  set_target_properties(${target} PROPERTIES
    VELTRANA_READER_CLASS ${R_CLASS}
    VELTRANA_READER_INCLUDE ${include}
    VELTRANA_READER_ENDINGS "${R_ENDINGS}"
    VELTRANA_READER_DESCRIPTION "${R_DESCRIPTION}"
    VELTRANA_READER_EVERY_OTHER_NAME ${R_EVERY_OTHER_NAME})
  set_property(GLOBAL APPEND PROPERTY VELTRANA_READERS ${target})
endfunction()

# Adds every folder src/<folder> whose CMakeLists.txt declares a reader: a new one is built from its
# first configure, and the build configures again when a folder is added.
function(veltrana_add_reader_folders)
  file(GLOB lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt)
  foreach(list ${lists})
    # A folder not added is no dependency of the build otherwise: a declaration added to it later
    # must configure again too.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} declares REGEX "^[ \t]*veltrana_reader[ \t]*\\(")
    if(declares)
      get_filename_component(folder ${list} DIRECTORY)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# The recorded readers as the table's pieces: <includes> the #include lines of their headers,
# <entries> one initializer a {ending, description, factory}. An ending found again (without case) in
# another reader, or a second reader of every other name, stops the configure. The order is stable
# whatever order the folders were added in: longer endings first, so that a name ending in
# ".card.txt" is not taken by a reader of ".txt"; then by ending; the reader of every other name
# last.
function(veltrana_reader_table includes entries)
  get_property(readers GLOBAL PROPERTY VELTRANA_READERS)
  if(NOT readers)
    message(FATAL_ERROR "no reader is declared (veltrana_reader): the import could read nothing")
  endif()
  set(keys)
  set(seen)
  set(every_other)
  set(include_lines)
  foreach(reader ${readers})
    get_target_property(class ${reader} VELTRANA_READER_CLASS)
    get_target_property(header ${reader} VELTRANA_READER_INCLUDE)
    get_target_property(endings ${reader} VELTRANA_READER_ENDINGS)
    get_target_property(takes_every_other ${reader} VELTRANA_READER_EVERY_OTHER_NAME)
    get_target_property(description ${reader} VELTRANA_READER_DESCRIPTION)
    list(APPEND include_lines "#include \"${header}\"")
    if(takes_every_other)
      if(every_other)
        message(FATAL_ERROR "${reader} and ${every_other_reader} both take EVERY_OTHER_NAME: one reader only")
      endif()
      set(every_other "    {nullptr, \"${description}\", &Make<${class}>},  // every other name: ${reader}")
      set(every_other_reader ${reader})
      continue()
    endif()
    foreach(ending ${endings})
      string(TOLOWER "${ending}" folded)
      list(FIND seen "${folded}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "the ending ${ending} of ${reader} is another reader's too")
      endif()
      list(APPEND seen "${folded}")
      string(LENGTH "${ending}" length)
      math(EXPR rank "10000 - ${length}")  # four digits: sorts as text, longest first
      list(APPEND keys "${rank}|${folded}|    {\"${ending}\", \"${description}\", &Make<${class}>},  // ${reader}")
    endforeach()
  endforeach()
  list(SORT keys)
  set(lines)
  foreach(key ${keys})
    string(REGEX REPLACE "^[0-9]+\\|[^|]*\\|" "" line "${key}")
    list(APPEND lines "${line}")
  endforeach()
  if(every_other)
    list(APPEND lines "${every_other}")
  endif()
  list(SORT include_lines)
  list(REMOVE_DUPLICATES include_lines)
  list(JOIN include_lines "\n" include_text)
  list(JOIN lines "\n" entry_text)
  set(${includes} "${include_text}" PARENT_SCOPE)
  set(${entries} "${entry_text}" PARENT_SCOPE)
endfunction()
