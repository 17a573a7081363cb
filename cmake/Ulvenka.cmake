# Shared build rules. Every folder is one library whose sources are the .cpp files in it;
# the link line given here is the architecture: a library may only include what it links.

find_package(PkgConfig REQUIRED)

set(ULVENKA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(ULVENKA_WERROR)
  list(APPEND ULVENKA_WARNINGS -Werror)
endif()
# g++ 12 reports -Wmaybe-uninitialized inside libstdc++'s std::variant and std::regex,
# -Wrestrict inside std::string's append and insert, -Wfree-nonheap-object inside the
# destructor of a std::variant holding a vector, and -Warray-bounds and -Wstringop-overread inside
# a byte vector's insert (its memmove), when it inlines them at -O2 (known false positives of that
# compiler); the debug and sanitizer builds keep these warnings, optimised builds (the thread
# sanitizer's too, at -O1) drop them so that -Werror stays meaningful there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND (NOT CMAKE_BUILD_TYPE STREQUAL "Debug" OR ULVENKA_SANITIZE_THREAD))
  list(APPEND ULVENKA_WARNINGS -Wno-maybe-uninitialized -Wno-restrict -Wno-free-nonheap-object -Wno-array-bounds
    -Wno-stringop-overread)
endif()

if(ULVENKA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ULVENKA_SANITIZE_THREAD)
  if(ULVENKA_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# ulvenka_library_file(<variable> <pkg-config prefix> <library name>): the file name with its ABI
# version ("libcurl.so.4") of a library that pkg_check_modules found, for code that opens it
# when it is first needed (ns::SharedLibrary) instead of linking it. Read from the library's
# own SONAME, so that it is always the version the headers in use belong to.
function(ulvenka_library_file variable prefix name)
  foreach(path IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(file ${path} NAME)
    if(file STREQUAL "lib${name}.so")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
      if(NOT failed AND dump MATCHES "SONAME +([^\n ]+)")
        set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "cannot find the file name of lib${name} (${${prefix}_LINK_LIBRARIES})")
endfunction()

# ulvenka_library(<name> [INCLUDE_ROOT <dir>] [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Sources: every .cpp/.h in the calling folder (not recursive). INCLUDE_ROOT is the folder that
# includes are written relative to (platform/ for the platform layers: #include <foundation/Date.h>).
function(ulvenka_library name)
  cmake_parse_arguments(A "" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs})
  if(NOT A_INCLUDE_ROOT)
    get_filename_component(A_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  target_include_directories(${name} PUBLIC ${A_INCLUDE_ROOT})
  target_compile_options(${name} PRIVATE ${ULVENKA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# ulvenka_tests(<library>): one GoogleTest binary per library from tests/<library>/*.cpp,
# linked with the shared fixtures in tests/support. Without GoogleTest (a machine set up only to
# build and run the application, scripts/run) the tests are left out.
find_package(GTest)
include(GoogleTest)
function(ulvenka_tests lib)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${srcs})
  target_compile_options(${exe} PRIVATE ${ULVENKA_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${lib} test_support ${A_DEPS} GTest::gmock GTest::gtest)
  target_compile_definitions(${exe} PRIVATE
    ULVENKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ULVENKA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ULVENKA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Listing the tests of a sanitizer build takes seconds on a busy machine; the default bound of
  # five seconds would fail the whole run before a test starts.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${lib} ENVIRONMENT "LANG=sv_SE.UTF-8;TZ=Europe/Stockholm")
endfunction()

# ulvenka_fuzz_target(<name> ENTRY <source> SOURCES <library sources...>): a libFuzzer target built
# with clang, when ULVENKA_FUZZ is on, and a test that runs it for a bounded time over the inputs
# kept beside <source> (its corpus/ and regressions/ folders; new finds stay in the build folder).
# Those kept inputs are also replayed by an ordinary test of the library in every build.
option(ULVENKA_FUZZ "Build the libFuzzer targets with clang and run each for a bounded time as a test" OFF)
if(ULVENKA_FUZZ)
  find_program(ULVENKA_FUZZ_CLANGXX NAMES clang++-14 clang++ REQUIRED)
endif()
function(ulvenka_fuzz_target name)
  cmake_parse_arguments(A "" "ENTRY" "SOURCES" ${ARGN})
  if(NOT ULVENKA_FUZZ)
    return()
  endif()
  # In a folder of its own: the target's name is taken by the custom target that builds it.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(exe ${work}/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${ULVENKA_FUZZ_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${PROJECT_SOURCE_DIR}/platform -I${PROJECT_SOURCE_DIR}/services ${A_ENTRY} ${A_SOURCES} -o ${exe}
    DEPENDS ${A_ENTRY} ${A_SOURCES}
    COMMENT "Building the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${exe})
  get_filename_component(folder ${A_ENTRY} DIRECTORY)
  set(kept)
  foreach(kind corpus regressions)
    if(IS_DIRECTORY ${folder}/${kind})
      list(APPEND kept ${folder}/${kind})
    endif()
  endforeach()
  add_test(NAME ${name}
    COMMAND ${exe} -artifact_prefix=${work}/ -max_total_time=20 -max_len=4096 -timeout=10 -rss_limit_mb=2048
            ${work}/corpus ${kept})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
