# Warnings, standard and sanitizers for every target of the project.
function(murmurgraph_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter
                                             $<$<BOOL:${MURMURGRAPH_WERROR}>:-Werror>)
  endif()
endfunction()

if(MURMURGRAPH_SANITIZE)
  add_compile_options(-fsanitize=${MURMURGRAPH_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${MURMURGRAPH_SANITIZE})
endif()

# A GoogleTest suite registered with CTest.
function(murmurgraph_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  murmurgraph_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY MURMURGRAPH_GTEST_TARGETS ${name})
endfunction()

# add_subdirectory for each folder named. A folder beside them with a CMakeLists.txt of its own that
# is not named stops the configure too, so a suite added without its line here is not left out.
function(murmurgraph_subdirectories)
  file(GLOB lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${lists})
    get_filename_component(dir ${list} DIRECTORY)
    if(NOT dir IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} is not listed in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
  foreach(dir ${ARGN})
    add_subdirectory(${dir})
  endforeach()
endfunction()
