# Builds a private OpenNI module registry (what OpenNI reads from
# $OPEN_NI_INSTALL_PATH/var/lib/ni/modules.xml): the virtual sensor module, OpenNI's mock,
# codec and recorder modules, and every module the system registry already lists.
# cmake -DREGISTRY_ROOT=... -DMODULE=... -DNIREG=... -DSYSTEM_REGISTRY=... -P makeregistry.cmake
set(registry_dir ${REGISTRY_ROOT}/var/lib/ni)
file(MAKE_DIRECTORY ${registry_dir})
file(WRITE ${registry_dir}/modules.xml "<Modules>\n</Modules>\n")

set(modules ${MODULE})
set(config_${MODULE} "")
foreach(lib libnimMockNodes.so.0 libnimCodecs.so.0 libnimRecorder.so.0)
  find_file(path_${lib} ${lib} PATHS /usr/lib /usr/lib/x86_64-linux-gnu /usr/local/lib NO_DEFAULT_PATH NO_CACHE)
  if(path_${lib})
    list(APPEND modules ${path_${lib}})
    set(config_${path_${lib}} "")
  endif()
endforeach()
if(EXISTS ${SYSTEM_REGISTRY})
  file(READ ${SYSTEM_REGISTRY} system)
  # Keep each module's configuration folder: middleware reads its settings from there.
  string(REGEX MATCHALL "<Module [^>]*>" entries "${system}")
  foreach(entry ${entries})
    string(REGEX REPLACE ".*path=\"([^\"]+)\".*" "\\1" path "${entry}")
    set(config "")
    if(entry MATCHES "configDir=\"([^\"]+)\"")
      set(config ${CMAKE_MATCH_1})
    endif()
    # An installed copy of this module would offer a second virtual device.
    get_filename_component(name ${path} NAME)
    if(EXISTS ${path} AND NOT name STREQUAL "libnimVirtualSensor.so")
      list(APPEND modules ${path})
      set(config_${path} ${config})
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES modules)

foreach(module ${modules})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env OPEN_NI_INSTALL_PATH=${REGISTRY_ROOT} ${NIREG} -r ${module} ${config_${module}}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "niReg could not register ${module}: ${err}")
  endif()
endforeach()

# niReg accepts anything; check that our module is really listed.
file(READ ${registry_dir}/modules.xml written)
string(FIND "${written}" "${MODULE}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the private OpenNI registry does not list ${MODULE}")
endif()
