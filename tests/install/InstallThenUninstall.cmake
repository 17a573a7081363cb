# Installs the program into two prefixes and uninstalls it (cmake/Uninstall.cmake, as the
# uninstall target runs it):
#   - a prefix laid out like ~/.local, where the install finds share/applications holding another
#     program's entry and an empty bin/, and where the user's data then lands in
#     share/ulvenka/Documents: after the uninstall only those are left;
#   - a prefix that does not exist yet: after the uninstall it does not exist either.
# Expects BUILD (the build folder), SOURCE and WORK (a scratch folder, emptied first).
file(REMOVE_RECURSE "${WORK}")

function(install_into prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "the install into ${prefix} failed: ${errors}")
  endif()
endfunction()

function(uninstall)
  execute_process(COMMAND ${CMAKE_COMMAND} -D MANIFEST=${BUILD}/install_manifest.txt -D FOLDERS=${BUILD}/install_folders.txt
    -P "${SOURCE}/cmake/Uninstall.cmake" RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "the uninstall failed: ${errors}")
  endif()
endfunction()

# Every file and folder under a folder, relative to it, sorted.
function(tree folder variable)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  list(SORT entries)
  set(${variable} "${entries}" PARENT_SCOPE)
endfunction()

set(home "${WORK}/home/.local")
file(WRITE "${home}/share/applications/other.desktop" "[Desktop Entry]\n")
file(MAKE_DIRECTORY "${home}/bin")
install_into("${home}")
if(NOT EXISTS "${home}/bin/ulvenka" OR NOT EXISTS "${home}/share/ulvenka/resources/Info.plist")
  message(FATAL_ERROR "the install put no program or no resources in ${home}")
endif()
# The user's data, beside the resources with this prefix.
file(WRITE "${home}/share/ulvenka/Documents/Ulvenka.sqlite" "data")
# Installed twice, as a user updating does: the second install makes no folder, yet the folders
# of the first still go.
install_into("${home}")
uninstall()
tree("${home}" left)
set(expected bin share share/applications share/applications/other.desktop share/ulvenka share/ulvenka/Documents
  share/ulvenka/Documents/Ulvenka.sqlite)
if(NOT left STREQUAL expected)
  message(FATAL_ERROR "after the uninstall from ${home}:\n  left: ${left}\n  expected: ${expected}")
endif()

set(fresh "${WORK}/fresh/prefix")
install_into("${fresh}")
uninstall()
if(EXISTS "${WORK}/fresh/prefix")
  tree("${fresh}" left)
  message(FATAL_ERROR "the uninstall left ${fresh}: ${left}")
endif()
