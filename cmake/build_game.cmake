# Builds a game folder from its sources: script.asm is assembled into the script image and its
# tables; every other file and folder is copied.
file(GLOB files "${SRC}/*")
foreach(f ${files})
  get_filename_component(name "${f}" NAME)
  if(name STREQUAL "script.asm")
    execute_process(COMMAND "${ADVASM}" -o "${DST}" "${f}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "advasm failed on ${f}")
    endif()
  else()
    file(COPY "${f}" DESTINATION "${DST}")
  endif()
endforeach()
