/*
 * Exercises the file helpers: existence checks, folder creation, copying, moving, removal, the
 * trash, disk space, atomic writes, and reads that refuse pipes, devices and oversized files. Each
 * test works in its own TempFolder, creates files with writeFile and reads them back through get.
 * Several checks list the folder afterwards to show that no temporary or partial file is left
 * behind.
 */
#include "platform/foundation/files.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace velmora::foundation;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

namespace {

// readFile gives an empty optional on failure; the marker keeps a missing file distinct from an
// empty one in comparisons.
QByteArray get(const QString& path) {
    return readFile(path).value_or("<missing>");
}

} // namespace

TEST(Files, ExistenceAndFolders) {
    TempFolder t;
    writeFile(t.file("a.txt"), "x");
    EXPECT_TRUE(fileExists(t.file("a.txt")));
    EXPECT_FALSE(isDirectory(t.file("a.txt")));
    EXPECT_TRUE(isDirectory(t.path()));
    EXPECT_FALSE(fileExists(t.file("missing")));
    // An empty path counts as not existing.
    EXPECT_FALSE(fileExists(QString()));

    EXPECT_TRUE(createDirectory(t.file("p/q/r")));
    EXPECT_TRUE(isDirectory(t.file("p/q/r")));
    // Creating a folder that already exists still succeeds.
    EXPECT_TRUE(createDirectory(t.file("p/q/r")));
    // Fails because a regular file sits where a parent folder would have to be.
    EXPECT_FALSE(createDirectory(t.file("a.txt/sub")));
}

TEST(Files, CopyRefusesExistingTargetUnlessAsked) {
    TempFolder t;
    writeFile(t.file("src"), "new");
    writeFile(t.file("dst"), "old");
    // Without the overwrite flag an existing target is kept untouched.
    EXPECT_FALSE(copyItem(t.file("src"), t.file("dst")));
    EXPECT_EQ(get(t.file("dst")), "old");
    EXPECT_TRUE(copyItem(t.file("src"), t.file("dst"), true));
    EXPECT_EQ(get(t.file("dst")), "new");
    EXPECT_TRUE(copyItem(t.file("src"), t.file("fresh")));
    EXPECT_EQ(get(t.file("fresh")), "new");
    // A missing source fails and creates no target.
    EXPECT_FALSE(copyItem(t.file("missing"), t.file("other")));
    EXPECT_FALSE(fileExists(t.file("other")));
    // No temporary files are left behind.
    EXPECT_EQ(contentsOfDirectory(t.path()), (QStringList{"dst", "fresh", "src"}));
}

TEST(Files, CopiesKeepTheModeAndAFailedCopyLeavesNothing) {
    TempFolder t;
    writeFile(t.file("run.sh"), "#!/bin/sh\n");
    // Owner read, write and execute plus group read, a mode the copy must reproduce exactly.
    ASSERT_TRUE(QFile::setPermissions(t.file("run.sh"), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadGroup));
    ASSERT_TRUE(copyItem(t.file("run.sh"), t.file("copy.sh")));
    EXPECT_EQ(QFile::permissions(t.file("copy.sh")), QFile::permissions(t.file("run.sh")));
    // A source that opens but cannot be read: the copy fails and its hidden partial goes.
    EXPECT_FALSE(copyItem(QStringLiteral("/proc/self/mem"), t.file("mem")));
    // Only the two scripts remain, so the failed copy's partial file was removed.
    EXPECT_EQ(contentsOfDirectory(t.path()), (QStringList{"copy.sh", "run.sh"}));
}

TEST(Files, CopiesKeepEveryByteWhateverTheSource) {
    TempFolder t;
    // 5 MiB plus 17 bytes, so the size is no multiple of a power-of-two buffer; i*7 mod 251 gives
    // a pattern whose period, 251, does not line up with such buffers either.
    QByteArray big(5 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    writeFile(t.file("big"), big);
    writeFile(t.file("empty"), "");
    ASSERT_TRUE(copyItem(t.file("big"), t.file("big copy")));
    EXPECT_EQ(get(t.file("big copy")), big);
    // An empty file copies to an empty file, not to a failure.
    ASSERT_TRUE(copyItem(t.file("empty"), t.file("empty copy")));
    EXPECT_EQ(get(t.file("empty copy")), QByteArray());
    // On some kernels a file whose size reads as zero gives a kernel copy nothing: its text
    // must still arrive.
    ASSERT_TRUE(copyItem(QStringLiteral("/proc/version"), t.file("version")));
    EXPECT_FALSE(get(t.file("version")).isEmpty());
    // The copy is compared with a second read of the source rather than a fixed text, since the
    // content depends on the machine.
    EXPECT_EQ(get(t.file("version")), get(QStringLiteral("/proc/version")));
}

TEST(Files, CopiesAndMovesFolders) {
    TempFolder t;
    writeFile(t.file("tree/a"), "1");
    writeFile(t.file("tree/sub/b c"), "2");
    ASSERT_TRUE(copyItem(t.file("tree"), t.file("copy")));
    EXPECT_EQ(get(t.file("copy/sub/b c")), "2");
    // Copying onto an existing folder fails, just as with files.
    EXPECT_FALSE(copyItem(t.file("tree"), t.file("copy")));

    ASSERT_TRUE(moveItem(t.file("copy"), t.file("moved")));
    EXPECT_FALSE(fileExists(t.file("copy")));
    EXPECT_EQ(get(t.file("moved/a")), "1");
    // Moving onto an existing target fails and leaves the source in place.
    EXPECT_FALSE(moveItem(t.file("tree"), t.file("moved")));
    EXPECT_TRUE(fileExists(t.file("tree/a")));

    // Paths are relative to the folder, include the subfolder itself, and are expected in this
    // order.
    EXPECT_EQ(subpathsOfDirectory(t.file("tree")), (QStringList{"a", "sub", "sub/b c"}));
    EXPECT_TRUE(removeItem(t.file("tree")));
    EXPECT_FALSE(fileExists(t.file("tree")));
    // Removing what is already gone reports failure.
    EXPECT_FALSE(removeItem(t.file("tree")));
}

TEST(Files, MoveToTrashFollowsTheFreedesktopLayout) {
    TempFolder t;
    // XDG_DATA_HOME points the trash into the temporary folder, so items land under data/Trash.
    ScopedEnv data("XDG_DATA_HOME", t.file("data"));
    writeFile(t.file("home/song.mp3"), "x");
    ASSERT_TRUE(moveToTrash(t.file("home/song.mp3")));
    EXPECT_FALSE(fileExists(t.file("home/song.mp3")));
    EXPECT_TRUE(fileExists(t.file("data/Trash/files/song.mp3")));
    const QByteArray info = get(t.file("data/Trash/info/song.mp3.trashinfo"));
    EXPECT_TRUE(
        info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(t.file("home/song.mp3"))));
    EXPECT_TRUE(info.contains("\nDeletionDate="));

    // A second item of the same name gets a name of its own; nothing is overwritten.
    writeFile(t.file("home/song.mp3"), "y");
    ASSERT_TRUE(moveToTrash(t.file("home/song.mp3")));
    EXPECT_EQ(get(t.file("data/Trash/files/song.mp3")), "x");
    EXPECT_EQ(get(t.file("data/Trash/files/song.mp3.1")), "y");
    EXPECT_TRUE(fileExists(t.file("data/Trash/info/song.mp3.1.trashinfo")));
    // The second move took the file away, so trashing the same path again fails.
    EXPECT_FALSE(moveToTrash(t.file("home/song.mp3")));
}

TEST(Files, SpaceAndAtomicWrites) {
    TempFolder t;
    const auto total = totalSpace(t.path());
    const auto free = freeSpace(t.path());
    // Both values must be present before they are dereferenced below.
    ASSERT_TRUE(total && free);
    EXPECT_LE(*free, *total);
    // A missing path gives no value rather than zero.
    EXPECT_FALSE(totalSpace(t.file("missing")));

    EXPECT_TRUE(writeFileAtomically(t.file("f"), "one"));
    EXPECT_TRUE(writeFileAtomically(t.file("f"), "two"));
    EXPECT_EQ(get(t.file("f")), "two");
    // An atomic write does not create a missing parent folder.
    EXPECT_FALSE(writeFileAtomically(t.file("nofolder/f"), "x"));
    EXPECT_FALSE(readFile(t.file("missing")));
}

// A pipe or a device where a file was expected is refused at once, never read without end.
TEST(Files, CheckedReadsRefusePipesDevicesAndOversizedFiles) {
    TempFolder t;
    ASSERT_TRUE(writeFile(t.file("plain"), "12345"));
    // A limit equal to the size is allowed; 4 is one byte short and the read is refused.
    EXPECT_EQ(readRegularFile(t.file("plain"), 5).value_or("<refused>"), "12345");
    QString why;
    // The optional third argument receives the reason for the refusal.
    EXPECT_FALSE(readRegularFile(t.file("plain"), 4, &why));
    EXPECT_EQ(why, "file too large");

    // mkfifo makes a named pipe; its .jpg name shows the check looks at the file type, not the
    // extension.
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("pipe.jpg")).constData(), 0600), 0);
    EXPECT_FALSE(readRegularFile(t.file("pipe.jpg"), 1 << 20, &why));
    EXPECT_EQ(why, "not a regular file");
    // openRegularFile reports a refusal as -1.
    EXPECT_EQ(openRegularFile(t.file("pipe.jpg")), -1);

    // A symlink to a device is refused, while a symlink to a plain file, further down, is followed
    // and read.
    ASSERT_TRUE(QFile::link("/dev/zero", t.file("zero")));
    EXPECT_FALSE(readRegularFile(t.file("zero"), 1 << 20));
    ASSERT_TRUE(QFile::link(t.file("plain"), t.file("link")));
    EXPECT_EQ(readRegularFile(t.file("link"), 64).value_or("<refused>"), "12345");
    // A folder is refused as well.
    EXPECT_FALSE(readRegularFile(t.path(), 64));
    EXPECT_FALSE(readRegularFile(t.file("missing"), 64));
}

// The plain reader is the checked one: a pipe never holds it, a device never fills memory.
TEST(Files, ReadFileRefusesAPipeAndADevice) {
    TempFolder t;
    const QString pipe = t.file("user-dirs.dirs");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The read runs on another thread, so a hang on the pipe shows up as a timeout instead of
    // blocking the test.
    auto read = std::async(std::launch::async, [&] { return readFile(pipe); });
    // Pass or fail is decided after three seconds, before the unblocking loop below runs.
    const bool answered = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // A read stuck on the pipe ends once a writer has come and gone.
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // With O_NONBLOCK, opening the write end fails while no reader holds the pipe, so the loop
        // keeps trying until the stuck reader can be released.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Checked only once the thread has finished, so the future never outlives the pipe it reads.
    ASSERT_TRUE(answered) << "the read waited on the pipe";
    EXPECT_FALSE(read.get());

    ASSERT_TRUE(QFile::link("/dev/zero", t.file("zero")));
    EXPECT_FALSE(readFile(t.file("zero")));
}
