# The fuzz harnesses, tests/fuzz/NAME_fuzz.cpp: each defines LLVMFuzzerTestOneInput and
# AdvFuzzSeeds. Every build makes fuzz_NAME_replay (our own main: it writes the seeds, and
# replays files and folders), writes the seed corpus into fuzz/corpus/NAME, and registers a test
# that replays that corpus and tests/fuzz/regressions/NAME once. A build with ADV_FUZZ (clang)
# also makes fuzz_NAME, the libFuzzer binary that ./run fuzz runs.
file(GLOB ADV_FUZZ_HARNESSES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
# The harnesses share the tests' sound files (Ogg seeds are encoded in code with libvorbisenc).
set(ADV_FUZZ_SUPPORT ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_support.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/sound_fixture.cpp)
set(ADV_FUZZ_MAIN ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_main.cpp)
adv_sources(ADV_FUZZ_SUPPORT)
adv_sources(ADV_FUZZ_MAIN)
add_library(advfuzzsupport STATIC ${ADV_FUZZ_SUPPORT})
target_link_libraries(advfuzzsupport PUBLIC advengine PkgConfig::VORBISENC)
target_include_directories(advfuzzsupport PUBLIC ${ADV_SOURCE_ROOT}/tests)
add_library(advfuzzmain OBJECT ${ADV_FUZZ_MAIN})
target_link_libraries(advfuzzmain PUBLIC advfuzzsupport)
set(ADV_FUZZ_NAMES "")
foreach(harness ${ADV_FUZZ_HARNESSES})
  get_filename_component(name ${harness} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  list(APPEND ADV_FUZZ_NAMES ${name})
  set(source ${harness})
  # The movie harness makes its seeds with the tests' movie writer.
  if(name STREQUAL "movie")
    list(APPEND source ${CMAKE_SOURCE_DIR}/tests/support/movie_writer.cpp)
  endif()
  adv_sources(source)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
  add_executable(fuzz_${name}_replay ${source} $<TARGET_OBJECTS:advfuzzmain>)
  target_link_libraries(fuzz_${name}_replay PRIVATE advfuzzsupport)
  add_custom_command(TARGET fuzz_${name}_replay POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus}
    COMMAND fuzz_${name}_replay --seeds ${corpus} VERBATIM)
  add_test(NAME fuzz.${name}
           COMMAND fuzz_${name}_replay ${corpus} ${CMAKE_SOURCE_DIR}/tests/fuzz/regressions/${name})
  if(ADV_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE advfuzzsupport)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()
set(ADV_FUZZ_NAMES ${ADV_FUZZ_NAMES} CACHE INTERNAL "the fuzz harnesses")
file(WRITE ${CMAKE_BINARY_DIR}/fuzz/harnesses.txt "${ADV_FUZZ_NAMES}")
if(ADV_FUZZ)
  enable_testing()
endif()
