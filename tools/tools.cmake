# The generated documents in docs/: each generator prints its document, a
# target rewrites the committed file, and a test fails when it has drifted.
#   docs/skeleton-format.md    kelmo_format_doc from the reader's field tables
#   docs/command-protocol.md   kelmo_command_doc from the request reader's tables
add_executable(kelmo_format_doc ${PROJECT_SOURCE_DIR}/tools/skeleton_format_doc.cpp)
target_link_libraries(kelmo_format_doc PRIVATE kelmo-core)
add_custom_target(skeleton_format_doc
  COMMAND kelmo_format_doc --write ${PROJECT_SOURCE_DIR}/docs/skeleton-format.md
  COMMENT "Writing docs/skeleton-format.md")
add_test(NAME skeleton_format_doc
  COMMAND kelmo_format_doc --check ${PROJECT_SOURCE_DIR}/docs/skeleton-format.md)

# The command reference runs its examples through the C interface on the
# sample skeleton: it links the interface's objects, with the tables.
add_executable(kelmo_command_doc ${PROJECT_SOURCE_DIR}/tools/command_protocol_doc.cpp)
target_link_libraries(kelmo_command_doc PRIVATE kelmo_ffi_internal)
target_compile_definitions(kelmo_command_doc PRIVATE KELMO_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
add_custom_target(command_protocol_doc
  COMMAND kelmo_command_doc --write ${PROJECT_SOURCE_DIR}/docs/command-protocol.md
  COMMENT "Writing docs/command-protocol.md")
add_test(NAME command_protocol_doc
  COMMAND kelmo_command_doc --check ${PROJECT_SOURCE_DIR}/docs/command-protocol.md)

# Bit patterns of poses and render builds, for comparing platforms.
add_executable(kelmo_pose_dump ${PROJECT_SOURCE_DIR}/tools/pose_dump.c)
target_link_libraries(kelmo_pose_dump PRIVATE kelmo_ffi)

# docs/messages.md lists every message text of the sources; the test names
# each text it lacks.
add_executable(kelmo_message_check ${PROJECT_SOURCE_DIR}/tools/message_list_check.cpp)
add_test(NAME messages_doc
  COMMAND kelmo_message_check ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/messages.md)

# The table of characters that found texts show as \u{...},
# kelmo-core/src/base/unicode_escape_table.hpp, is generated from the Unicode
# data of Debian's unicode-data package by kelmo_unicode_table; the target
# unicode_escape_table rewrites it, and the test fails when it differs from
# the installed data (skipped when the package is not installed).
add_executable(kelmo_unicode_table ${PROJECT_SOURCE_DIR}/tools/unicode_escape_table.cpp)
add_custom_target(unicode_escape_table
  COMMAND kelmo_unicode_table --write ${PROJECT_SOURCE_DIR}/kelmo-core/src/base/unicode_escape_table.hpp
  COMMENT "Writing kelmo-core/src/base/unicode_escape_table.hpp")
add_test(NAME unicode_escape_table
  COMMAND kelmo_unicode_table --check ${PROJECT_SOURCE_DIR}/kelmo-core/src/base/unicode_escape_table.hpp)
set_tests_properties(unicode_escape_table PROPERTIES SKIP_RETURN_CODE 77)
