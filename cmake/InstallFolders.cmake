# Run by `cmake --install` before it copies anything: writes down the folders that the install is
# about to make (those of the program, its resources, its menu entry and its icons, and the ones
# above them up to the prefix, that do not exist yet) in ULVENKA_INSTALL_FOLDERS, beside the
# manifest that lists the files. The uninstall (Uninstall.cmake) removes those folders again, and
# no other. Folders written down by an earlier install from the same build that are still there
# stay in the list. Expects ULVENKA_SOURCE_DIR, ULVENKA_ICON_DIR and ULVENKA_INSTALL_FOLDERS.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folders bin share/applications share/ulvenka/resources share/icons/hicolor)
# The folders inside `source`, as they will stand under `destination`.
function(add_folders_of source destination)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${source}/${entry}")
      list(APPEND folders "${destination}/${entry}")
    endif()
  endforeach()
  set(folders "${folders}" PARENT_SCOPE)
endfunction()
add_folders_of("${ULVENKA_SOURCE_DIR}/resources" share/ulvenka/resources)
add_folders_of("${ULVENKA_ICON_DIR}" share/icons/hicolor)

set(made)
if(EXISTS "${ULVENKA_INSTALL_FOLDERS}")
  file(STRINGS "${ULVENKA_INSTALL_FOLDERS}" earlier)
  foreach(folder IN LISTS earlier)
    if(IS_DIRECTORY "${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
endif()
foreach(folder IN LISTS folders)
  # The folder and those above it, up to the prefix itself.
  set(path "${root}/${folder}")
  while(NOT path STREQUAL root)
    if(NOT EXISTS "${path}")
      list(APPEND made "${path}")
    endif()
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
if(NOT EXISTS "${root}")
  list(APPEND made "${root}")
endif()
list(REMOVE_DUPLICATES made)
list(SORT made)
list(JOIN made "\n" text)
file(WRITE "${ULVENKA_INSTALL_FOLDERS}" "${text}\n")
