# cmake -P ManualText.cmake with -D MANUAL=peres.1 OUTPUT=peres.txt: the manual page formatted by
# groff as plain ASCII (no bold or underline by overstriking), with CR LF line ends for Windows.
execute_process(COMMAND groff -mandoc -Tascii -P-cbou ${MANUAL}
  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not format ${MANUAL} (${status}):\n${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
