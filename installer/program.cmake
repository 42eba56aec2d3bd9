# The installer program: the payload-free stub, the native peres that packs it at build time, and
# the packed InstalaTramevo.exe. Only the PE32 build makes them.
if(NOT WIN32)
  return()
endif()

# The window icon, drawn at build time so that no binary is kept in the tree.
set(icon ${CMAKE_CURRENT_BINARY_DIR}/mainicon.ico)
add_custom_command(OUTPUT ${icon}
  COMMAND convert -size 32x32 "xc:#1f4e9c" -fill "#f2c230" -draw "rectangle 8,8 23,23" -alpha off
          -define icon:auto-resize=32,16 ${icon}
  VERBATIM)
set(rc ${CMAKE_CURRENT_BINARY_DIR}/installer.rc)
file(WRITE ${rc}.in "MAINICON ICON \"${icon}\"\n1 24 \"${CMAKE_CURRENT_SOURCE_DIR}/installer.manifest\"\n")
configure_file(${rc}.in ${rc} COPYONLY)
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon};${CMAKE_CURRENT_SOURCE_DIR}/installer.manifest")

add_executable(installer-stub WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/uMain.cpp ${rc})
# The portable checksum: the installer never writes an image, and imagehlp.dll is one more DLL a
# planted copy could stand in for.
target_link_libraries(installer-stub PRIVATE installer_core platform_installer platform_toolkit peimage)
if(TARGET platform_checksum)
  target_link_libraries(installer-stub PRIVATE platform_checksum)
endif()
target_link_options(installer-stub PRIVATE -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp -s)
set_target_properties(installer-stub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# host_tools, host_peres: cmake/HostTools.cmake.

# The payload list and files come from samples/.
set(payload_manifest ${CMAKE_BINARY_DIR}/samples/payloads.manifest)
set(packed ${CMAKE_BINARY_DIR}/InstalaTramevo.exe)

# Signing: the packed installer is signed after packing, as the last step, so that the certificate
# table lies after every byte the installer reads.
set(TRAMEVO_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file whose key signs InstalaTramevo.exe (empty: not signed)")
set(TRAMEVO_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of TRAMEVO_SIGN_PKCS12")
if(TRAMEVO_SIGN_PKCS12)
  foreach(file TRAMEVO_SIGN_PKCS12 TRAMEVO_SIGN_PASSWORD_FILE)
    if(NOT ${file} OR NOT EXISTS ${${file}})
      message(FATAL_ERROR "${file} must name an existing file (it is \"${${file}}\")")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  find_program(OPENSSL openssl REQUIRED)
  set(pack_output ${CMAKE_CURRENT_BINARY_DIR}/InstalaTramevo-unsigned.exe)
  set(sign_command
    COMMAND ${CMAKE_COMMAND} -DOSSLSIGNCODE=${OSSLSIGNCODE} -DOPENSSL=${OPENSSL} -DPKCS12=${TRAMEVO_SIGN_PKCS12}
            -DPASSWORD_FILE=${TRAMEVO_SIGN_PASSWORD_FILE} -DINPUT=${pack_output} -DOUTPUT=${packed}
            -P ${PROJECT_SOURCE_DIR}/cmake/SignImage.cmake)
  set(sign_depends ${TRAMEVO_SIGN_PKCS12} ${TRAMEVO_SIGN_PASSWORD_FILE} ${PROJECT_SOURCE_DIR}/cmake/SignImage.cmake)
  set(pack_comment "Packing the sample payloads into InstalaTramevo.exe and signing it")
else()
  set(pack_output ${packed})
  set(sign_command)
  set(sign_depends)
  set(pack_comment "Packing the sample payloads into InstalaTramevo.exe")
endif()
add_custom_command(OUTPUT ${packed}
  COMMAND ${host_peres} pack $<TARGET_FILE:installer-stub> ${payload_manifest} -o ${pack_output}
  ${sign_command}
  DEPENDS installer-stub host_tools sample_payloads ${host_peres} ${payload_manifest} ${sign_depends}
  COMMENT "${pack_comment}"
  VERBATIM)
add_custom_target(InstalaTramevo ALL DEPENDS ${packed})
install(FILES ${packed} DESTINATION .)
