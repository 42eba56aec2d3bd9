# cmake -P SignImage.cmake with -D OSSLSIGNCODE, OPENSSL, PKCS12, PASSWORD_FILE, INPUT, OUTPUT:
# signs INPUT into OUTPUT (Authenticode, SHA-256, no timestamp) and verifies the result. osslsigncode
# reads the password from PASSWORD_FILE itself, so it is on no command line and in no log. OUTPUT
# appears only once the signature is verified.
foreach(name OSSLSIGNCODE OPENSSL PKCS12 PASSWORD_FILE INPUT OUTPUT)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "SignImage.cmake needs -D${name}=...")
  endif()
endforeach()

set(work ${OUTPUT}.signing)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(REMOVE ${OUTPUT})
get_filename_component(file_name ${OUTPUT} NAME)
set(signed ${work}/${file_name})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

run("Signing ${INPUT}"
    ${OSSLSIGNCODE} sign -pkcs12 ${PKCS12} -readpass ${PASSWORD_FILE} -h sha256 -in ${INPUT} -out ${signed})

# The chain is checked against the certificates the signature carries and the system's CAs, so a
# self-signed signer verifies too; the digest and the signature itself are checked in every case.
run("Reading the signature's certificates" ${OSSLSIGNCODE} extract-signature -pem -in ${signed} -out ${work}/signature.pem)
run("Listing the signature's certificates"
    ${OPENSSL} pkcs7 -in ${work}/signature.pem -print_certs -out ${work}/chain.pem)
if(EXISTS /etc/ssl/certs/ca-certificates.crt)
  file(READ /etc/ssl/certs/ca-certificates.crt system_cas)
  file(APPEND ${work}/chain.pem "${system_cas}")
endif()
run("Verifying the signature of ${signed}" ${OSSLSIGNCODE} verify -in ${signed} -CAfile ${work}/chain.pem)

file(RENAME ${signed} ${OUTPUT})
file(REMOVE_RECURSE ${work})
