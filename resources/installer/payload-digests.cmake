# Writes the SHA-256 record of the installer's payload: "CUSTOM" 104 of TarvixSetup.exe, which the
# installer checks resources 101 to 103 against before it installs anything
# (installer/payload_check.h). One line per resource: its number, one space, its digest in 64
# lower-case hexadecimal digits, LF.
#
#   cmake -DOUTPUT=<file> "-DRESOURCES=101=<file>|102=<file>|103=<file>" -P payload-digests.cmake
if(NOT OUTPUT OR NOT RESOURCES)
  message(FATAL_ERROR "payload-digests.cmake: OUTPUT and RESOURCES are required")
endif()
string(REPLACE "|" ";" entries "${RESOURCES}")
set(record "")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([0-9]+)=(.+)$")
    message(FATAL_ERROR "payload-digests.cmake: '${entry}' is not NUMBER=FILE")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(file "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "payload-digests.cmake: ${file} is missing")
  endif()
  file(SHA256 "${file}" digest)
  string(APPEND record "${id} ${digest}\n")
endforeach()
file(WRITE "${OUTPUT}" "${record}")
