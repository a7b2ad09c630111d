// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/file_table.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreScanOptions, AllSwitchesOnHideNothingAndFoldersFollowTheOptions) {
    ScanOptions options;
    options.showDirs = false;
    options.subfolders = true;
    options.onlySelectedSubfolders = true;
    const sondrel::FolderScanOptions out = CoreScanOptions(options);
    EXPECT_TRUE(out.hiddenFormats.empty());
    EXPECT_FALSE(out.showFolders);
    EXPECT_TRUE(out.subfolders);
    EXPECT_TRUE(out.onlySelectedSubfolders);
}

}  // namespace
