#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/values.h"

#include "support/scoped_env.h"
#include "support/stress.h"

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace velmora::foundation;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    TempFolder home;
    ScopedEnv config{"XDG_CONFIG_HOME", home.file("config")};
    QString path() const { return UserDefaults::standardFilePath(); }
};

} // namespace

TEST_F(UserDefaultsTest, FileLiesInTheConfigFolder) {
    EXPECT_EQ(path(), home.file("config/Velmora/Velmora.plist"));
    ScopedEnv noConfig("XDG_CONFIG_HOME", "");
    ScopedEnv homeDir("HOME", home.path());
    EXPECT_EQ(UserDefaults::standardFilePath(), home.file(".config/Velmora/Velmora.plist"));
}

TEST_F(UserDefaultsTest, SurviveSynchronizeAndAFreshStart) {
    {
        UserDefaults d(path());
        d.registerDefaults({{"PFConvertQulity", 0}, {"PFTransferSDFileFirst", 0}});
        EXPECT_TRUE(d.setObject(1, "PFConvertQulity"));
        EXPECT_TRUE(d.setObject(0.4f, "Folder_IconView_sliderBar_value"));
        EXPECT_TRUE(
            d.setObject(QVariantMap{{"Data", QVariantList{QVariantMap{{"srcDict", QVariantMap{}}}}},
                                    {"DeviceID", QStringLiteral("00a1b2c3d4e5f607")}},
                        "Transfer_Remained_files"));
        EXPECT_TRUE(d.synchronize());
    }
    UserDefaults fresh(path());
    EXPECT_EQ(fresh.integerForKey("PFConvertQulity"), 1);
    EXPECT_FLOAT_EQ(fresh.floatForKey("Folder_IconView_sliderBar_value"), 0.4f);
    const QVariantMap record = fresh.dictionaryForKey("Transfer_Remained_files");
    EXPECT_EQ(record.value("DeviceID").toString(), "00a1b2c3d4e5f607");
    EXPECT_EQ(record.value("Data").toList().size(), 1);
    // The registered layer is never saved.
    EXPECT_FALSE(fresh.objectForKey("PFTransferSDFileFirst").isValid());
}

TEST_F(UserDefaultsTest, RegisteredLayerAndRemoval) {
    UserDefaults d(path());
    d.registerDefaults({{"DupContsBtn", true}, {"PFTmpFilePath", QStringLiteral("/tmp/x")}});
    EXPECT_TRUE(d.boolForKey("DupContsBtn"));
    d.setObject(false, "DupContsBtn");
    EXPECT_FALSE(d.boolForKey("DupContsBtn"));
    d.removeObjectForKey("DupContsBtn");
    EXPECT_TRUE(d.boolForKey("DupContsBtn"));
    d.setObject(QVariant(), "PFTmpFilePath");
    EXPECT_EQ(d.stringForKey("PFTmpFilePath"), "/tmp/x");
    EXPECT_FALSE(d.setObject(null(), "k"));
    EXPECT_FALSE(d.objectForKey("k").isValid());
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    UserDefaults d(path());
    d.setObject(QStringLiteral("12abc"), "s");
    d.setObject(QStringLiteral("YES"), "b");
    d.setObject(7, "n");
    d.setObject(QVariantList{1}, "a");
    EXPECT_EQ(d.integerForKey("s"), 12);
    EXPECT_TRUE(d.boolForKey("b"));
    EXPECT_EQ(d.stringForKey("n"), "7");
    EXPECT_TRUE(d.stringForKey("a").isEmpty());
    EXPECT_TRUE(d.arrayForKey("n").isEmpty());
    EXPECT_EQ(d.arrayForKey("a").size(), 1);
    EXPECT_TRUE(d.dictionaryForKey("a").isEmpty());
    EXPECT_EQ(d.integerForKey("missing"), 0);
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideNotOverwritten) {
    ASSERT_TRUE(createDirectory(home.file("config/Velmora")));
    ASSERT_TRUE(writeFileAtomically(path(), "not a property list"));
    UserDefaults d(path());
    EXPECT_FALSE(d.objectForKey("anything").isValid());
    EXPECT_EQ(readFile(path() + ".unreadable").value_or(""), "not a property list");
    d.setObject(1, "k");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(readFile(path() + ".unreadable").value_or(""), "not a property list");
    EXPECT_EQ(UserDefaults(path()).integerForKey("k"), 1);
}

TEST_F(UserDefaultsTest, FailedWriteLeavesThePreviousFileWhole) {
    {
        UserDefaults d(path());
        d.setObject(QStringLiteral("kept"), "k");
        ASSERT_TRUE(d.synchronize());
    }
    const QByteArray before = readFile(path()).value();
    // A child whose writes stop after a few bytes, as on a full disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        UserDefaults d(path());
        d.setObject(QByteArray(1 << 20, 'x'), "big");
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(d.synchronize() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(readFile(path()).value(), before);
    EXPECT_EQ(UserDefaults(path()).stringForKey("k"), "kept");
}

TEST_F(UserDefaultsTest, SafeFromSeveralThreads) {
    UserDefaults d(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i) {
                d.setObject(QVariantMap{{"i", i}}, QStringLiteral("k%1_%2").arg(t).arg(i));
                (void)d.dictionaryForKey(QStringLiteral("k%1_%2").arg((t + 1) % 4).arg(i));
                if (i % 10 == 0) {
                    d.synchronize();
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    ASSERT_TRUE(d.synchronize());
    UserDefaults fresh(path());
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(fresh.dictionaryForKey(QStringLiteral("k%1_49").arg(t)).value("i").toInt(), 49);
    }
}

namespace {

// A transfer's unfinished-work record of that many requests, as a device backup leaves it.
QVariantMap recordOf(int requests, const QString& name) {
    QVariantList data;
    for (int i = 0; i < requests; ++i)
        data.append(QVariantMap{
            {"srcDict", QVariantMap{{"type", "Device"},
                                    {"deviceID", "37709c17d946e853"},
                                    {"fileID", QString::number(100000 + i)}}},
            {"dstDict",
             QVariantMap{
                 {"type", "Mac"},
                 {"path", QStringLiteral("/home/u/Music/Backup/Artist %1/Album/track %2.mp3")
                              .arg(i / 12)
                              .arg(i)}}}});
    return {{"Data", data}, {"DeviceName", name}};
}

} // namespace

// While another thread writes a large record, a setting read on the main thread is answered at
// once: it used to wait for the whole record to be encoded and written.
TEST_F(UserDefaultsTest, AReadDoesNotWaitForALargeRecordBeingWritten) {
    UserDefaults d(path());
    d.setObject(QStringLiteral("/home/u/Music"), "pathOfFolderBeforeQuit");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2; ++i) {
            d.setObject(recordOf(30000, QStringLiteral("Player %1").arg(i)),
                        "Transfer_Remained_files");
            d.synchronize();
        }
        done = true;
    });
    qint64 longest = 0;
    while (!done) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(d.stringForKey("pathOfFolderBeforeQuit"), "/home/u/Music");
        longest = std::max(longest, clock.elapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    EXPECT_LT(longest, velmora::testing::kAnswersWithinMs);
    const QVariantMap stored = UserDefaults(path()).dictionaryForKey("Transfer_Remained_files");
    EXPECT_EQ(stored.value("DeviceName").toString(), "Player 1");
    EXPECT_EQ(stored.value("Data").toList().size(), 30000);
}

// Values read from the file and never set again are written back whole when another one
// changes, whether or not their text was made before the write; keys that need escaping too.
TEST_F(UserDefaultsTest, UnchangedValuesAreWrittenBackWhole) {
    const QVariantMap stored{{"a<b&c>", QStringLiteral("x & <y>")},
                             {"Transfer_Remained_files", recordOf(3, "Pod")},
                             {"Grüße", QVariantList{1, 2.5, true, QByteArray("\x00\xff", 2)}}};
    ASSERT_TRUE(createDirectory(deletingLastPathComponent(path())));
    ASSERT_TRUE(writePropertyList(path(), stored));
    for (int round = 0; round < 2; ++round) {
        UserDefaults d(path());
        // At once, before the values read could be prepared, then again afterwards.
        d.setObject(round, "changed");
        ASSERT_TRUE(d.synchronize());
        d.setObject(round + 10, "changed");
        ASSERT_TRUE(d.synchronize());
        QVariantMap expected = stored;
        expected.insert("changed", round + 10);
        const auto back = readPropertyList(path());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->toMap(), expected);
    }
    // A value set to what it already holds writes nothing, and removing one writes.
    UserDefaults d(path());
    d.setObject(11, "changed");
    d.removeObjectForKey("a<b&c>");
    ASSERT_TRUE(d.synchronize());
    EXPECT_FALSE(UserDefaults(path()).objectForKey("a<b&c>").isValid());
    EXPECT_EQ(UserDefaults(path()).integerForKey("changed"), 11);
}

// A save with nothing changed, as the start-up makes one, returns at once: it used to wait for
// the values just read from a large file to be prepared for the next write.
TEST_F(UserDefaultsTest, ASaveWithNothingChangedDoesNotWaitForTheValuesJustRead) {
    ASSERT_TRUE(createDirectory(deletingLastPathComponent(path())));
    ASSERT_TRUE(writePropertyList(
        path(),
        QVariantMap{{"FirstLaunch", false}, {"Transfer_Remained_files", recordOf(60000, "Pod")}}));
    UserDefaults d(path());
    // As the start-up builds its windows before its first save.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    d.setObject(false, "FirstLaunch");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(d.synchronize());
    EXPECT_LT(clock.elapsed(), velmora::testing::kAnswersWithinMs);
}

// A conversion's record rewritten after each file, one request fewer each time, reads back as
// last written; its time is measured by the defaults benchmark.
TEST_F(UserDefaultsTest, ALargeRecordRewrittenReadsBackAsLastWritten) {
    UserDefaults d(path());
    QVariantMap record = recordOf(2000, "Pod");
    ASSERT_TRUE(d.setObject(record, "Convert_Remained_files") && d.synchronize());
    for (int i = 0; i < 3; ++i) {
        QVariantList data = record.value("Data").toList();
        data.removeFirst();
        record.insert("Data", data);
        ASSERT_TRUE(d.setObject(record, "Convert_Remained_files") && d.synchronize());
        EXPECT_EQ(UserDefaults(path()).dictionaryForKey("Convert_Remained_files"), record);
    }
}
