# The Hub's version is written once: the VERSION of the project() line in the top CMakeLists.txt. The
# build that starts there has it as BrindlecotHub_VERSION; the Windows build (windows/CMakeLists.txt)
# reads the same line, which therefore stays on one line as "project(BrindlecotHub VERSION x.y.z ...".
#
# hub_configure_version(<dir>) writes what carries the version into <dir>:
#   <dir>/core/hub_info.h       (from src/core/hub_info.h.in) the release name "v<version>" and the file
#                               version "<version>"
#   <dir>/brindlecot-hub.rc     (from app/brindlecot-hub.rc.in) the executable's version resource
# and sets HUB_VERSION.
get_filename_component(_hub_version_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

file(STRINGS ${_hub_version_root}/CMakeLists.txt _hub_project_line REGEX "^project\\(BrindlecotHub VERSION ")
if(NOT _hub_project_line MATCHES "^project\\(BrindlecotHub VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)[ )]")
  message(FATAL_ERROR "The top CMakeLists.txt has no line \"project(BrindlecotHub VERSION x.y.z ...\"")
endif()
set(HUB_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(HUB_VERSION_MAJOR ${CMAKE_MATCH_1})
set(HUB_VERSION_MINOR ${CMAKE_MATCH_2})
set(HUB_VERSION_PATCH ${CMAKE_MATCH_3})
if(DEFINED BrindlecotHub_VERSION AND NOT BrindlecotHub_VERSION STREQUAL HUB_VERSION)
  message(FATAL_ERROR "project() says ${BrindlecotHub_VERSION} but its line reads ${HUB_VERSION}")
endif()

function(hub_configure_version dir)
  configure_file(${_hub_version_root}/src/core/hub_info.h.in ${dir}/core/hub_info.h @ONLY)
  configure_file(${_hub_version_root}/app/brindlecot-hub.rc.in ${dir}/brindlecot-hub.rc @ONLY)
endfunction()
