/*
 * Compares the library's version text and the zlib version it reports with expected strings.
 */
#include "base/version.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

TEST(Version, LibraryVersion) { EXPECT_STREQ(kelmo::version(), "0.1.0"); }

TEST(Version, LinkedZlibMatchesItsHeader) { EXPECT_STREQ(kelmo::zlib_library_version(), ZLIB_VERSION); }

}  // namespace
