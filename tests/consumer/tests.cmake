# Consumer projects (tests/consumer): kelmo installed and found with
# find_package, found with pkg-config, and added with add_subdirectory. Native
# builds without the sanitizers only: they install and rebuild the library.
if(NOT KELMO_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(KELMO_CONSUMER_WORK ${CMAKE_CURRENT_BINARY_DIR}/consumer)
  set(KELMO_CONSUMER_ENV "CC=${CMAKE_C_COMPILER}" "CXX=${CMAKE_CXX_COMPILER}")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND KELMO_CONSUMER_ENV "KELMO_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  # The installed routes need the install rules (KELMO_INSTALL).
  set(modes subdirectory)
  if(KELMO_INSTALL)
    list(APPEND modes install find_package pkg_config)
  endif()
  foreach(mode IN LISTS modes)
    add_test(NAME consumer_${mode}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/consumer/run.sh ${mode}
        ${CMAKE_CURRENT_BINARY_DIR} ${KELMO_CONSUMER_WORK} ${PROJECT_VERSION})
    set_tests_properties(consumer_${mode} PROPERTIES ENVIRONMENT "${KELMO_CONSUMER_ENV}")
  endforeach()
  if(KELMO_INSTALL)
    set_tests_properties(consumer_install PROPERTIES FIXTURES_SETUP kelmo_installed)
    set_tests_properties(consumer_find_package consumer_pkg_config PROPERTIES FIXTURES_REQUIRED kelmo_installed)
  endif()
endif()
