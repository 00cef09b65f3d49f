# Shift-JIS literals for each compiler.
#
# g++ reads the UTF-8 sources and writes every narrow literal in code page 932 itself. clang
# cannot (it has no -fexec-charset for it), so for clang the build copies each source through
# tools/sjis_literals into the build tree, writing the non-ASCII characters of plain narrow
# literals as octal escapes of their Shift-JIS bytes, and compiles the copies. The sources stay
# readable in place and every branch's new texts work under both compilers unchanged.
#
# adv_sources(VAR) turns a list of sources into what the compiler builds; ADV_SOURCE_ROOT is
# the folder that stands for the source folder in include paths; ADV_SJIS_HEADERS are the
# converted headers, to be listed among a target's sources so that they are made first.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU")
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP932)
  set(ADV_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
  set(ADV_SJIS_HEADERS "")
  macro(adv_sources var)
  endmacro()
else()
  set(ADV_SOURCE_ROOT ${CMAKE_BINARY_DIR}/sjis)
  add_executable(sjis_literals ${CMAKE_SOURCE_DIR}/tools/sjis_literals/sjis_literals.cpp)
  function(adv_convert_one source out)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    set(converted ${ADV_SOURCE_ROOT}/${rel})
    get_filename_component(dir ${converted} DIRECTORY)
    add_custom_command(OUTPUT ${converted}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND sjis_literals ${source} ${converted}
      DEPENDS ${source} sjis_literals VERBATIM)
    set(${out} ${converted} PARENT_SCOPE)
  endfunction()
  function(adv_sources var)
    set(result "")
    foreach(source ${${var}})
      get_filename_component(source ${source} ABSOLUTE)
      adv_convert_one(${source} converted)
      list(APPEND result ${converted})
    endforeach()
    set(${var} ${result} PARENT_SCOPE)
  endfunction()
  file(GLOB_RECURSE ADV_SJIS_HEADERS CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/tools/advasm/*.h)
  adv_sources(ADV_SJIS_HEADERS)
  add_custom_target(sjis_headers DEPENDS ${ADV_SJIS_HEADERS})
endif()
