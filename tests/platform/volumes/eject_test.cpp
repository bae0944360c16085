#include "platform/volumes/eject.h"

#include "support/scoped_env.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora::volumes;

// A folder that is no mount point is refused by the unmount tool and stays as it is.
TEST(Eject, NonMountFailsAndChangesNothing) {
    velmora::testing::TempFolder t;
    const QString volume = t.file(QStringLiteral("Not \"a\" $(mount)"));
    ASSERT_TRUE(QDir().mkpath(volume));
    const UnmountResult result = unmountVolume(volume);
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_TRUE(QFileInfo(volume).isDir());
}
