# The libraries' layers, lowest first. A library links only libraries of a
# lower layer; programs and tests (targets not named here) may link any
# library, but no library may link them. zelk_check_layers runs once every
# target exists and fails the configure on a link that goes up or sideways,
# on a library under src/ that has no layer, and on a layer entry that names
# no target. Keep src/README.md's drawing of the layers in step with this.
# (A project that includes this file with ZELK_LAYERS set keeps its own
# order: the check's own test does.)
if(NOT DEFINED ZELK_LAYERS)
set(ZELK_LAYERS
  "VmcConvert"                      # the character-conversion library (loaded at run time)
  "platform"
  "Zelkmsg"                         # the message library (loaded at run time)
  "dbadm_memid"                     # the tool's application memory id
  "xml"
  "informix_standin"
  "dbadm"
  "dbadm_informix"
  "dbs_base"                        # the driver server's errors, resources, log, wire codec, descriptor
  "rds"                             # the result data sets with the query trace and error record
  "dbs"                             # the driver server's core
  "qp"
  "sql"
  "sqlnet"
  "drv_sqlite"
  "zelk_sqlite"                     # the sqlite3 shell's extension: the driver's collations
  "drv_sqlite_native"
  "dbs_loop"                        # the server program's request loop: 17 to qp, 10 to sqlnet
)
endif()

# The project's targets of dir and every folder below it.
function(zelk_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zelk_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The project targets that t names in its link lists (generator expressions
# and outside libraries left out).
function(zelk_linked_targets t out)
  get_target_property(direct ${t} LINK_LIBRARIES)
  get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
  set(found)
  foreach(l ${direct} ${iface})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
    if(l AND NOT l MATCHES "^\\$<" AND TARGET ${l})
      get_target_property(imported ${l} IMPORTED)
      if(NOT imported)
        list(APPEND found ${l})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zelk_check_layers)
  zelk_targets_below(${PROJECT_SOURCE_DIR} all)
  set(errors)
  foreach(l ${ZELK_LAYERS})
    if(NOT TARGET ${l})
      list(APPEND errors "layer entry '${l}' names no target")
    endif()
  endforeach()
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    get_target_property(src ${t} SOURCE_DIR)
    list(FIND ZELK_LAYERS ${t} rank)
    if(rank EQUAL -1 AND type MATCHES "LIBRARY$" AND src MATCHES "^${PROJECT_SOURCE_DIR}/src(/|$)")
      list(APPEND errors "library '${t}' (${src}) has no layer in cmake/layers.cmake")
    endif()
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    zelk_linked_targets(${t} linked)
    foreach(l ${linked})
      list(FIND ZELK_LAYERS ${l} lrank)
      if(rank EQUAL -1)
        continue()  # a program or test: it may link any library
      elseif(lrank EQUAL -1)
        list(APPEND errors "library '${t}' links '${l}', which is not a library of a lower layer")
      elseif(NOT lrank LESS rank)
        list(APPEND errors "library '${t}' links '${l}' of the same or a higher layer")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Links against the layer order (cmake/layers.cmake):\n  ${text}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zelk_check_layers)
