# Helpers shared by every folder's CMakeLists.txt.

set(TORVEX_WARNINGS -Wall -Wextra)

# Each library of a folder has an include root of its own in the build tree,
# holding one link named like the folder to the folder. A target thus finds
# "log/Logger.h" only when it links torvex_log (the roots travel with PUBLIC
# links), and an include of a folder it does not link fails to compile.
set(TORVEX_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# torvex_include_root(root folder): ${TORVEX_INCLUDE_ROOTS}/<root>/<folder>
# links to the source folder of that name.
function(torvex_include_root root folder)
  get_filename_component(parent ${TORVEX_INCLUDE_ROOTS}/${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${TORVEX_INCLUDE_ROOTS}/${root}/${folder} SYMBOLIC)
endfunction()

# The public C headers (include/) for the libraries that implement or share
# their types; programs get them from torvexpy.
add_library(torvex_public_headers INTERFACE)
target_include_directories(torvex_public_headers INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)

# The test helpers ("tests/..." and "support/...") for tests and benchmarks.
torvex_include_root(tests tests)
add_library(torvex_test_headers INTERFACE)
target_include_directories(torvex_test_headers INTERFACE ${TORVEX_INCLUDE_ROOTS}/tests ${PROJECT_SOURCE_DIR}/tests)

# torvex_add_library(name SOURCES ... [DEPS ...])
# A static, position-independent library of one folder, linked into the
# shared libraries and straight into the tests.
function(torvex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  torvex_include_root(${name} ${folder})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${TORVEX_INCLUDE_ROOTS}/${name}>)
  target_compile_options(${name} PRIVATE ${TORVEX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# torvex_add_test(name SOURCES ... [DEPS ...])
# One GoogleTest executable; every test case becomes a CTest test labelled
# with the executable's name (ctest -L device_tests runs that executable's cases).
function(torvex_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TORVEX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} torvex_test_headers GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

# torvex_add_bench(name SOURCES ... DEPS ...)
# A benchmark program (Google Benchmark or a program printing its figures);
# the benchmarks' own helpers are "bench/...".
torvex_include_root(bench bench)
function(torvex_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${TORVEX_INCLUDE_ROOTS}/bench)
  target_compile_options(${name} PRIVATE ${TORVEX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} torvex_test_headers benchmark::benchmark Threads::Threads)
endfunction()
