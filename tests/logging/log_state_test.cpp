/*
 * Checks that LogState builds a log file's name from the fields of a start time, and that it takes
 * a folder whole or keeps the old one.
 */
#include "logging/log_state.h"

#include <gtest/gtest.h>

#include <string>

namespace zantrix::logging {
namespace {

TEST(LogState, FileNameComesFromTheMomentOfTheStart) {
  LogState state;
  // The last field, 45, stays out of the name, and single digits are padded: 3 and 7 give 03_07.
  state.BuildFileName({2007, 6, 29, 14, 3, 7, 45});
  EXPECT_STREQ(state.fileName(), "Zantrix log [2007-06-29 14_03_07].txt");
  state.BuildFileName({2024, 12, 1, 0, 0, 9, 999});
  EXPECT_STREQ(state.fileName(), "Zantrix log [2024-12-01 00_00_09].txt");
}

TEST(LogState, AFolderThatDoesNotFitIsRefusedWhole) {
  LogState state;
  EXPECT_EQ(state.Folder(), "");
  // 259 characters still fit; one more is refused.
  const std::string fits(259, 'f');
  EXPECT_TRUE(state.SetFolder(fits.c_str()));
  EXPECT_EQ(state.Folder(), fits);
  EXPECT_FALSE(state.SetFolder((fits + "g").c_str()));
  EXPECT_EQ(state.Folder(), fits) << "the old folder stays";
  EXPECT_TRUE(state.SetFolder(nullptr));
  EXPECT_EQ(state.Folder(), "");
}

}  // namespace
}  // namespace zantrix::logging
