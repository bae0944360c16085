/*
 * Checks that homeFolder() takes music, pictures and movies from user-dirs.dirs under
 * XDG_CONFIG_HOME, and falls back to Music, Pictures and Videos under HOME.
 */
#include "platform/foundation/home_folders.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace velmora::foundation;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

namespace {

TEST(HomeFolders, TheDesktopsNamesWinAndTheUsualFoldersStandIn) {
    TempFolder home, config;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv configEnv("XDG_CONFIG_HOME", config.path());
    const QString file = config.file("user-dirs.dirs");

    // Without the file, the usual folder names under HOME apply.
    EXPECT_EQ(homeFolder(HomeFolder::music), home.path() + "/Music");
    EXPECT_EQ(homeFolder(HomeFolder::pictures), home.path() + "/Pictures");
    EXPECT_EQ(homeFolder(HomeFolder::movies), home.path() + "/Videos");

    ASSERT_TRUE(writeFile(file, "# written by the desktop\n"
                                "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                "XDG_PICTURES_DIR=\"/srv/Bilder \\\"neu\\\"\"\n"
                                "XDG_VIDEOS_DIR=\"relative/Filme\"\n"));
    // $HOME is expanded and backslash-escaped quotes are unescaped; the relative videos path is
    // ignored in favour of the default.
    EXPECT_EQ(homeFolder(HomeFolder::music), home.path() + "/Musik");
    EXPECT_EQ(homeFolder(HomeFolder::pictures), "/srv/Bilder \"neu\"");
    EXPECT_EQ(homeFolder(HomeFolder::movies), home.path() + "/Videos");

    // A pipe in the file's place is passed over at once.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    // With the file unusable, the default Music folder comes back.
    EXPECT_EQ(homeFolder(HomeFolder::music), home.path() + "/Music");
}

} // namespace
