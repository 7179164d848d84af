# Helpers shared by the build files.
#
# zelk_sources(VAR DIR...) collects the .cpp files of each folder below src/
# (one folder per module), so a new file needs no build-file edit.
function(zelk_sources var)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# zelk_subfolder_sources(VAR) collects the .cpp files of every folder of the
# current source folder (a library made of modules, one folder each).
function(zelk_subfolder_sources var)
  file(GLOB modules LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(dirs)
  foreach(m ${modules})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${m})
      list(APPEND dirs ${m})
    endif()
  endforeach()
  zelk_sources(found ${dirs})
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# zelk_module_tests(SUBSYSTEM LIBS...) makes one test program per folder of
# tests/<subsystem>/, labelled with the subsystem.
function(zelk_module_tests subsystem)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*)
  # A nested subsystem (a/b) names its programs test_a_b_* and keeps the
  # label of the subsystem it belongs to.
  string(REPLACE "/" "_" prefix ${subsystem})
  string(REGEX REPLACE "/.*" "" label ${subsystem})
  # A subsystem whose tests lie in its folder itself is one program,
  # test_<subsystem>.
  file(GLOB flat CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.cpp)
  if(flat)
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem})
    set(prefix)
  endif()
  foreach(dir ${dirs})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(module ${dir} NAME)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    if(prefix)
      set(target test_${prefix}_${module})
    else()
      set(target test_${module})
    endif()
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE ${ARGN} test_support GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      ZELK_TEST_DATA="${dir}/data" ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      ZELK_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests/bin")
    # Each test is named as the program names it (a parameterised case by its
    # name generator). The bodies of suites named *Fresh run only in a copy of
    # the program that one of its tests starts (tests/support/fresh.h).
    gtest_discover_tests(${target} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES TEST_FILTER "-*Fresh.*")
  endforeach()
endfunction()

# zelk_program_folder(NAME): the programs made from here on in the current
# folder and below it land in <build>/NAME/bin, apart from the user's
# programs in <build>/bin. Its ../shlib is the build's, where the programs
# look for the run-time libraries.
macro(zelk_program_folder name)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${name}/bin)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${name})
  file(CREATE_LINK ../shlib ${CMAKE_BINARY_DIR}/${name}/shlib SYMBOLIC)
endmacro()

# zelk_clear_moved_programs(DIR...): removes from <build>/bin what an older
# build put there of the programs of the folders DIR and below them (they
# land in a folder of their own now).
function(zelk_clear_moved_programs)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        get_target_property(name ${t} OUTPUT_NAME)
        if(NOT name)
          set(name ${t})
        endif()
        file(REMOVE ${CMAKE_BINARY_DIR}/bin/${name})
      endif()
    endforeach()
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    zelk_clear_moved_programs(${subs})
  endforeach()
endfunction()
