# The uninstall (`cmake --build --preset release --target uninstall`): removes the files that
# `cmake --install` put in place (MANIFEST, its install_manifest.txt), then the folders it made
# (FOLDERS, written by InstallFolders.cmake) that are empty once they are gone. A folder that
# holds anything else (the user's data in ~/.local/share/ulvenka, another program's icons) stays,
# and so does every folder the install did not make.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is not there (cmake --install writes it)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}"))
    file(REMOVE "${file}")
    message(STATUS "Removed: ${file}")
  endif()
endforeach()
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
  # The deepest first: a folder's own folders before it.
  list(SORT folders)
  list(REVERSE folders)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      # rmdir removes an empty folder and nothing else.
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(failed)
        message(STATUS "Kept (not empty): ${folder}")
      else()
        message(STATUS "Removed: ${folder}")
      endif()
    endif()
  endforeach()
endif()
