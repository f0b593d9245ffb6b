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

# Agreement of the engine's own single-precision functions with the C
# library's double functions rounded to float, over all floats or many
# random inputs: run by hand (minutes on all cores), not by the tests.
find_package(Threads REQUIRED)
add_executable(kelmo_float_agreement ${PROJECT_SOURCE_DIR}/tools/float_functions_agreement.cpp)
target_link_libraries(kelmo_float_agreement PRIVATE kelmo-core Threads::Threads)
