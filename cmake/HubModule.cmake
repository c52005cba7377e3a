# The repository's root, whichever project (the top one, or windows/) includes this file.
get_filename_component(HUB_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The one rule that picks operating-system code: a source named *_windows.cpp builds only for Windows,
# one named *_linux.cpp only for Linux; every other source builds everywhere.
if(WIN32)
  set(HUB_OS_SUFFIX windows)
else()
  set(HUB_OS_SUFFIX linux)
endif()
function(hub_filter_os_sources out)
  set(kept)
  foreach(f ${ARGN})
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "_(linux|windows)$" AND NOT stem MATCHES "_${HUB_OS_SUFFIX}$")
      continue()
    endif()
    list(APPEND kept ${f})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# hub_module(<name> [DEPS targets...])
#   Builds src/<name>/*.cpp (less the other system's *_linux/*_windows sources) into the static library
#   hub_<name>, Qt-free (AUTOMOC off). Include paths are rooted at src/, so headers are included as
#   "module/header.h".
function(hub_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB all_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  hub_filter_os_sources(srcs ${all_srcs})
  add_library(hub_${name} STATIC ${srcs})
  set_target_properties(hub_${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(hub_${name} PUBLIC ${HUB_SOURCE_ROOT}/src)
  target_link_libraries(hub_${name} PUBLIC ${M_DEPS} PRIVATE hub_warnings)
  target_compile_options(hub_${name} PRIVATE ${HUB_MODULE_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY HUB_MODULES hub_${name})
endfunction()

# hub_test_options(<target>)
#   Test programs are neither shipped nor measured: in an optimising build they compile at -O1, which
#   takes about two thirds of the time of -O2 for a test source (GoogleTest, Asio) and keeps fortified
#   calls working. The code under test keeps the build's own level.
function(hub_test_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
endfunction()

# hub_test_definitions(<target>)
#   Where a test program finds its data, its support files and the built Hub.
function(hub_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    HUB_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    HUB_TEST_SUPPORT_DIR="${PROJECT_SOURCE_DIR}/tests/support")
  if(TARGET brindlecot-hub)
    target_compile_definitions(${target} PRIVATE HUB_BINARY_PATH="$<TARGET_FILE:brindlecot-hub>")
  endif()
endfunction()

# hub_test(<name> SOURCES files... LIBS targets... [ENV k=v...] [OWN_MAIN] [QT])
#   A GoogleTest binary test_<name>, discovered into CTest. OWN_MAIN: the sources define main().
#   QT: the test uses Qt (AUTOMOC on).
function(hub_test name)
  cmake_parse_arguments(T "OWN_MAIN;QT" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  hub_test_options(test_${name})
  if(NOT T_QT)
    set_target_properties(test_${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
  if(NOT T_OWN_MAIN)
    target_link_libraries(test_${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock hub_warnings Threads::Threads)
  hub_test_definitions(test_${name})
  # Qt's targets compile with other flags (position-independent code, Qt's macros), which a shared
  # precompiled header must match.
  if(TARGET hub_test_pch AND NOT T_QT)
    target_precompile_headers(test_${name} REUSE_FROM hub_test_pch)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
    ENVIRONMENT "${T_ENV}")
endfunction()
