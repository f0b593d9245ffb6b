# The reference of the skeleton JSON format, docs/skeleton-format.md, is
# generated from the reader's field tables by kelmo_format_doc; the target
# skeleton_format_doc rewrites it, and the test fails when it has drifted.
add_executable(kelmo_format_doc ${PROJECT_SOURCE_DIR}/tools/skeleton_format_doc.cpp)
target_link_libraries(kelmo_format_doc PRIVATE kelmo-core)
add_custom_target(skeleton_format_doc
  COMMAND kelmo_format_doc --write ${PROJECT_SOURCE_DIR}/docs/skeleton-format.md
  COMMENT "Writing docs/skeleton-format.md")
add_test(NAME skeleton_format_doc
  COMMAND kelmo_format_doc --check ${PROJECT_SOURCE_DIR}/docs/skeleton-format.md)

# Bit patterns of poses and render builds, for comparing platforms.
add_executable(kelmo_pose_dump ${PROJECT_SOURCE_DIR}/tools/pose_dump.c)
target_link_libraries(kelmo_pose_dump PRIVATE kelmo_ffi)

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
