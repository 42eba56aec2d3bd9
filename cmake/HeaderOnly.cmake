# Debian's header-only libraries (CLI11, nlohmann-json, stb) serve both builds. The cross compiler must
# not see the rest of /usr/include, so each library's folder is linked into a folder of its own.
function(header_only_library target folder)
  set(root /usr/include/${folder})
  if(NOT EXISTS ${root})
    message(FATAL_ERROR "${root} is missing: run scripts/setup.sh")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/header-only/${target})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${root} ${dir}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()

header_only_library(cli11 CLI)
header_only_library(nlohmann_json nlohmann)
header_only_library(stb stb)
