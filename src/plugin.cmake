# The plug-in binary: Kestrune.dll for Windows, Kestrune.so natively. Only the entry
# function is exported (VSTPluginMain, and main as a second name); everything else stays inside.
set(KES_EXPORT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/source/export)
add_library(Kestrune MODULE)
target_link_libraries(Kestrune PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,kestrune_core>)
set_target_properties(Kestrune PROPERTIES PREFIX "" OUTPUT_NAME Kestrune)
if(KES_WINDOWS)
  target_sources(Kestrune PRIVATE ${KES_EXPORT_DIR}/Kestrune.def)
  set_target_properties(Kestrune PROPERTIES SUFFIX ".dll")
else()
  # The alias lives here, not in kestrune_core: a test executable linking the core would
  # otherwise take it for its own main.
  target_sources(Kestrune PRIVATE ${KES_EXPORT_DIR}/main_alias_posix.cpp)
  set_target_properties(Kestrune PROPERTIES SUFFIX ".so")
  target_link_options(Kestrune PRIVATE -Wl,--version-script=${KES_EXPORT_DIR}/kestrune.map)
  # clang leaves the sanitizer runtimes out of shared objects (the loading executable brings
  # them), so its sanitizer builds cannot ask for every symbol to be resolved here; GCC links
  # its shared runtimes in, and the plain build checks the plug-in's own symbols anyway.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (KES_SANITIZE OR KES_FUZZ)))
    target_link_options(Kestrune PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET Kestrune APPEND PROPERTY LINK_DEPENDS ${KES_EXPORT_DIR}/kestrune.map)
endif()
