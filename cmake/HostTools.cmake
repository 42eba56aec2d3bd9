# peres for the build machine, from this same tree, to pack the stub, and peres-docs, which writes
# its manual.
include(ExternalProject)
set(host_tools ${CMAKE_BINARY_DIR}/host-tools)
set(host_peres ${host_tools}/bin/peres)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_tools}
  CMAKE_ARGS -DTRAMEVO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${host_tools}/bin
  CMAKE_GENERATOR Ninja
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools} --target peres peres-docs
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${host_peres} ${host_tools}/bin/peres-docs)
