# Shared build helpers: one library per source folder, one test program per test file.

set(TARVEX_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(TARVEX_WERROR)
  list(APPEND TARVEX_WARNINGS -Werror)
endif()
# A unity build compiles several sources as one, so g++ sees each source's anonymous-namespace
# types as if they came from a header, and warns where a coroutine frame holds one.
if(TARVEX_UNITY_BUILD)
  list(APPEND TARVEX_WARNINGS -Wno-subobject-linkage)
endif()

# tarvex_library(tarvex_<name> <folder> [DEPS targets...])
# Every .cpp/.h directly in <folder> belongs to the library, so adding a type never touches CMake.
# Other targets refer to it as Tarvex::<name>: a misspelt or not yet existing library then fails
# when the build is generated instead of turning into a "-ltarvex_…" flag for the linker.
function(tarvex_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.h
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.qrc)
  if(NOT sources)
    message(FATAL_ERROR "src/${folder} has no sources; declare its library with its first source")
  endif()
  add_library(${name} ${TARVEX_LIBRARY_TYPE} ${sources})
  string(REGEX REPLACE "^tarvex_" "" alias ${name})
  add_library(Tarvex::${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

find_program(TARVEX_DBUS_RUN_SESSION dbus-run-session)

# tarvex_tests(<label> <folder> [DEPS targets...])
# Each tst_*.cpp in tests/<folder> becomes one QtTest program labelled <label>, linked with the test
# support library and DEPS (the libraries the folder's tests exercise). A file can add labels for
# the outside components it needs with a line "// ctest-labels: pulse tls".
function(tarvex_tests label folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/tst_*.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  # The folder's helpers that moc must see are compiled once, into a library its programs link,
  # rather than once into each program. The support folder's helpers are the test support
  # library already.
  set(helper_library "")
  if(NOT folder STREQUAL "support")
    file(GLOB helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
    set(moc_helpers "")
    foreach(helper ${helpers})
      file(STRINGS ${helper} declares REGEX "Q_OBJECT|Q_GADGET")
      if(declares)
        list(APPEND moc_helpers ${helper})
      endif()
    endforeach()
    if(moc_helpers)
      set(helper_library tarvex_tests_${prefix}_helpers)
      add_library(${helper_library} ${TARVEX_LIBRARY_TYPE} ${moc_helpers})
      target_compile_options(${helper_library} PRIVATE ${TARVEX_WARNINGS})
      target_include_directories(${helper_library}
        PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
      target_link_libraries(${helper_library} PUBLIC Tarvex::testsupport Qt6::Test ${ARG_DEPS})
    endif()
  endif()
  foreach(test_file ${tests})
    get_filename_component(base ${test_file} NAME_WE)
    set(target ${prefix}_${base})
    add_executable(${target} ${test_file})
    target_compile_options(${target} PRIVATE ${TARVEX_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE Tarvex::testsupport Qt6::Test ${ARG_DEPS} ${helper_library})
    set(labels ${label})
    file(STRINGS ${test_file} extra REGEX "^// ctest-labels:")
    if(extra)
      string(REGEX REPLACE "^// ctest-labels:[ ]*" "" extra "${extra}")
      separate_arguments(extra)
      list(APPEND labels ${extra})
    endif()
    # A test that talks to the session bus gets a bus of its own: the fake desktop services those
    # tests serve (a portal, a login manager, a tray) own well-known names, which two tests
    # running at once would fight over, and which would answer every other test on a shared bus.
    if("dbus" IN_LIST labels)
      add_test(NAME ${target} COMMAND ${TARVEX_DBUS_RUN_SESSION} -- $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${target} COMMAND ${target})
    endif()
    set(env "TARVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            # The software scene graph keeps GPU drivers (and their unfreed allocations) out of tests.
            "QT_QUICK_BACKEND=software")
    if(NOT "x11" IN_LIST labels)
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT 300)
    # Window tests share one display: one at a time, so none takes the keyboard focus (and the
    # application's activity) from another. Sound tests share one sound server: its pipe source,
    # which two tests writing at once would mix, its speakers and its default input.
    set(locks "")
    if("x11" IN_LIST labels)
      list(APPEND locks x11-display)
    endif()
    if("pulse" IN_LIST labels)
      list(APPEND locks sound-server)
    endif()
    # These tests run one at a time, so they start first: on a fresh build CTest has no earlier
    # timings to order the tests by, and their chain, left to the end, would be the suite's tail.
    if(locks)
      set_tests_properties(${target} PROPERTIES RESOURCE_LOCK "${locks}" COST 1000)
    endif()
  endforeach()
endfunction()

# tarvex_benchmarks([DEPS targets...]): each bench_*.cpp in bench/ becomes one executable, linked
# with the test support library and DEPS; benchmarks are run by hand, never by CTest.
function(tarvex_benchmarks)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/bench_*.cpp)
  foreach(bench_file ${benches})
    get_filename_component(base ${bench_file} NAME_WE)
    add_executable(${base} ${bench_file})
    target_compile_options(${base} PRIVATE ${TARVEX_WARNINGS})
    target_include_directories(${base} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${base} PRIVATE Tarvex::testsupport ${ARG_DEPS})
  endforeach()
endfunction()
