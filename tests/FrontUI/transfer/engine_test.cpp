// The engine on a fake access layer: filtering, device flags, refusals, cancels, the twin
// retry, notifications and the unfinished-work record.

#include "engine_fixture.h"
#include "platform/foundation/threads.h"
#include "support/pipes.h"
#include "support/qt_print.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

const char* kSuccess = kTransferSuccessNotification;

QStringList names(const std::vector<Posted>& list) {
    return outcomes(list);
}

TEST_F(EngineTest, ItemsAreFilteredAndTheLastItemDecidesTheKindOfPass) {
    // A fresh manager given nothing finishes at once as a pass over converted files.
    EXPECT_TRUE(run({}).empty());
    EXPECT_EQ(finish(), (QVariantMap{{QStringLiteral("Delete"), QVariantList()},
                                     {QStringLiteral("NotArrived"), QVariantList()}}));

    fake->throwingLookups = {QStringLiteral("thrown")};
    QVariantMap converted = item(mac(file(QStringLiteral("a.mp3"))), toDevice());
    converted.insert(QStringLiteral("converted"), QStringLiteral("converted"));
    const QVariantList items{
        item(device(QStringLiteral("thrown")), toFolder(folder.path())),
        item(device(QStringLiteral("missing")), toFolder(folder.path())),
        QVariantMap{{QStringLiteral("srcDict"), mac(file(QStringLiteral("b.mp3")))}},
        item(QVariantMap{{QStringLiteral("path"), QStringLiteral("/x")}}, toDevice()), converted};
    const auto out = run(items);
    EXPECT_EQ(names(out), (QStringList{QStringLiteral("fileLose"), QStringLiteral("ok")}));
    EXPECT_EQ(out[0].text(kFailedFile), QStringLiteral("Song"));
    EXPECT_EQ(out[1].code(kTransferIndex), 2);
    EXPECT_EQ(out[1].code(kTotalNumber), 2);
    // Of the run's converted files, those that arrived; the lost one was no converted file.
    EXPECT_EQ(finish().value(QStringLiteral("Delete")).toList(), QVariantList{converted});
    EXPECT_TRUE(finish().value(QStringLiteral("NotArrived")).toList().isEmpty());
}

TEST_F(EngineTest, DeviceFlagsFollowTheModelAndThePreference) {
    defaults.setObject(1, QStringLiteral("PFTransferSDFileFirst"));
    mgr->setTransferHDFirst(true);
    fake->current =
        DeviceInfo{QStringLiteral("aa"), QStringLiteral("Pad"), QStringLiteral("DNC_iPod_iPad_1")};
    run({});
    EXPECT_FALSE(mgr->transferHDFirst());
    EXPECT_TRUE(mgr->isDeviceSupportVideo());

    fake->current->deviceIconName = QStringLiteral("DNC_iPod_Nano_6_Silver");
    mgr->setTransferHDFirst(true);
    const auto out = run({item(mac(file(QStringLiteral("clip.mp4"))), toDevice())});
    EXPECT_TRUE(mgr->transferHDFirst());
    EXPECT_EQ(names(out), QStringList{QStringLiteral("nonsupportVideo")});
    EXPECT_TRUE(fake->added.isEmpty());
}

TEST_F(EngineTest, QuickRefusalsAreSortedByKind) {
    fake->answer = [](const QString&) { return AddOutcome{}; };
    const QString drm = file(QStringLiteral("song.m4p"));
    fake->drm = {drm};
    const QVariantMap avi = item(mac(file(QStringLiteral("film.avi"))), toDevice());
    const auto out =
        run({item(mac(drm), toDevice()), item(mac(file(QStringLiteral("BOOK.PDF"))), toDevice()),
             item(mac(file(QStringLiteral("notes.txt"))), toDevice()), avi});
    EXPECT_EQ(names(out),
              (QStringList{QStringLiteral("proved"), QStringLiteral("isBook"),
                           QStringLiteral("needToConvert"), QStringLiteral("needToConvert")}));
    EXPECT_EQ(out[0].text(kFailedFile), QStringLiteral("song.m4p"));
    EXPECT_EQ(out[1].text(kFailedFile), QStringLiteral("BOOK.PDF"));
    // Not queued, so named; queued, so left to the conversion.
    EXPECT_EQ(out[2].text(kFailedFile), QStringLiteral("notes.txt"));
    EXPECT_FALSE(out[3].has(kFailedFile));
    EXPECT_EQ(finish(), (QVariantMap{{QStringLiteral("Data"), QVariantList{avi}}}));
}

// Each file sent as it is must be media that plays. Those checks run ahead of the copies, so a
// run of small songs does not stop for one check after every copy; the copy of a file still
// waits for its own answer, and an unplayable one among them fails alone.
TEST_F(EngineTest, TheMediaChecksOfARunAreMadeAheadOfItsCopies) {
    QVariantList items;
    for (const char* name : {"a.mp3", "b.mp3", "bad.mp3", "c.mp3", "d.mp3", "e.mp3"})
        items.append(item(mac(file(QString::fromLatin1(name))), toDevice()));
    std::atomic<int> checks{0};
    fake->readable = [&](const QString& path) {
        ++checks;
        return !path.endsWith(QLatin1String("bad.mp3"));
    };
    int checksAtFirstCopy = -1;
    fake->answer = [&](const QString&) {
        if (checksAtFirstCopy < 0) {
            for (int waited = 0; checks < 6 && waited < 2000; waited += 5)
                QThread::msleep(5);
            checksAtFirstCopy = checks;
        }
        return AddOutcome{QStringLiteral("1"), {}, false};
    };
    const auto out = run(items);
    EXPECT_EQ(checksAtFirstCopy, 6);
    EXPECT_EQ(checks, 6);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(outcomes(out),
              (QStringList{"ok", "ok", QString::fromLatin1(kUnreadableMedia), "ok", "ok", "ok"}));
    EXPECT_EQ(out[2].text(kFailedFile), QStringLiteral("bad.mp3"));
    EXPECT_EQ(fake->added.size(), 5);
    EXPECT_FALSE(fake->added.contains(file(QStringLiteral("bad.mp3"))));
}

TEST_F(EngineTest, ASlowRefusalEndsTheRunAsCancelled) {
    fake->answer = [](const QString&) { return AddOutcome{}; };
    fake->addDelayMs = 1500;
    const auto out = run({item(mac(file(QStringLiteral("a.mp3"))), toDevice()),
                          item(mac(file(QStringLiteral("b.mp3"))), toDevice())});
    EXPECT_EQ(names(out), QStringList{QStringLiteral("userCanceled")});
    EXPECT_FALSE(out[0].has(kFailedFile));
    EXPECT_EQ(fake->added.size(), 1);
    EXPECT_TRUE(mgr->userCanceled());
    EXPECT_EQ(finish(), (QVariantMap{{QStringLiteral("Data"), QVariantList()}}));
}

TEST_F(EngineTest, TheTwinIsRetriedUnderTheSameIndex) {
    const QString hd = file(QStringLiteral("Film (HD).mp4")), sd = file(QStringLiteral("Film.mp4"));
    fake->libraryPaths = {{QStringLiteral("7"), hd}};
    fake->twins = {{hd, sd}};
    fake->answer = [hd](const QString& path) {
        return path == hd ? AddOutcome{} : AddOutcome{QStringLiteral("9"), {}, false};
    };
    mgr->setTransferHDFirst(true);
    auto out = run({item(library(QStringLiteral("7"), QStringLiteral("Film")), toDevice())});
    EXPECT_EQ(names(out), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(out[0].code(kTransferIndex), 1);
    EXPECT_EQ(fake->added, (QStringList{hd, sd}));

    // Standard definition first: the twin goes first, and a refusal is classified at once.
    fake->added.clear();
    mgr->setTransferHDFirst(false);
    fake->answer = [](const QString&) { return AddOutcome{}; };
    out = run({item(library(QStringLiteral("7"), QStringLiteral("Film")), toDevice())});
    EXPECT_EQ(fake->added, QStringList{sd});
    EXPECT_EQ(names(out), QStringList{QStringLiteral("needToConvert")});
    EXPECT_EQ(finish().value(QStringLiteral("Data")).toList(),
              (QVariantList{item(mac(sd), toDevice())}));
}

TEST_F(EngineTest, NotificationsArriveInOrderOnTheMainThreadDuringAModalRun) {
    foundation::ModalRun modal;
    onPost = [&](const Posted& p) {
        if (p.name == QLatin1String(kTransferFinishNotification))
            modal.stop(1);
    };
    QVariantList items;
    for (int i = 0; i < 20; ++i)
        items.append(item(mac(file(QStringLiteral("%1.mp3").arg(i))), toDevice()));
    items.append(item(mac(folder.file(QStringLiteral("gone.mp3"))), toDevice()));
    mgr->setTransferArray(items);
    mgr->startTransfer();
    EXPECT_EQ(modal.run(), 1);
    ASSERT_EQ(posted.size(), 22u);
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_TRUE(posted[i].onMain);
        if (i < 21) {
            EXPECT_EQ(posted[i].code(kTransferIndex), int(i) + 1);
        }
    }
    EXPECT_EQ(posted[20].text(kTransferError), QStringLiteral("fileLose"));
}

TEST_F(EngineTest, ACancelDuringTheLastFileLetsItCompleteAndARunRefusesNewWork) {
    fake->addDelayMs = 300;
    const QVariantList items{item(mac(file(QStringLiteral("a.mp3"))), toDevice()),
                             item(mac(file(QStringLiteral("b.mp3"))), toDevice())};
    onPost = [&](const Posted& p) {
        if (p.code(kTransferIndex) == 1 && p.name == QLatin1String(kSuccess)) {
            // However slow the worker, the cancel waits until the last file is under way.
            QDeadlineTimer deadline(5000);
            while (fake->addsStarted < 2 && !deadline.hasExpired())
                QThread::msleep(1);
            mgr->cancelTransfer();
            // While the run goes on, new work is refused and changes nothing.
            mgr->setTransferArray({items[0]});
            mgr->startTransfer();
        }
    };
    // The cancel lands during the second (last) file.
    const auto out = run(items);
    EXPECT_EQ(names(out), (QStringList{QStringLiteral("ok"), QStringLiteral("ok")}));
    EXPECT_EQ(fake->added.size(), 2);
    EXPECT_EQ(finish(), (QVariantMap{{QStringLiteral("Data"), QVariantList()}}));
    EXPECT_FALSE(mgr->isRunning());
}

TEST_F(EngineTest, AFullDeviceFailsTheRestAtOnceAndAGoneDeviceIsNeverMarkedDone) {
    int tries = 0;
    fake->answer = [&](const QString&) {
        ++tries;
        return AddOutcome{{}, QStringLiteral("no room"), true};
    };
    QVariantList items;
    for (int i = 0; i < 3; ++i)
        items.append(item(mac(file(QStringLiteral("%1.mp3").arg(i))), toDevice()));
    auto out = run(items);
    EXPECT_EQ(tries, 1);
    ASSERT_EQ(names(out), QStringList(3, QStringLiteral("copyFailed")));
    for (const Posted& p : out)
        EXPECT_EQ(p.text(kFailureReason), QStringLiteral("no room"));
    // Nothing was sent, so the record still lists every request.
    EXPECT_EQ(mgr->record().read().value(QStringLiteral("Data")).toList(), items);
    // As the window does when the run ends with failures other than an unplug.
    mgr->record().remove();

    fake->throwOnAdd = true;
    fake->connected = false;
    out = run(items);
    EXPECT_EQ(names(out), QStringList(3, QStringLiteral("deviceLose")));
    EXPECT_EQ(fake->added.size(), 1);
    EXPECT_EQ(mgr->record().read().value(QStringLiteral("Data")).toList(), items);
}

// A copy cut short by the unplug comes back as no track at all, as a refusal would: it is the
// device lost, so the file is neither converted nor sent later, and the record keeps it.
TEST_F(EngineTest, AnAdditionCutShortByTheUnplugIsADeviceLossNotARefusal) {
    QVariantList items;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        items.append(item(mac(file(QString::fromLatin1(name))), toDevice()));
    fake->answer = [&](const QString& path) {
        if (!path.endsWith(QLatin1String("c.mp3")))
            return AddOutcome{QStringLiteral("1"), {}, false};
        fake->connected = false;
        return AddOutcome{};
    };
    const auto out = run(items);
    EXPECT_EQ(names(out),
              (QStringList{QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("deviceLose"),
                           QStringLiteral("deviceLose")}));
    EXPECT_EQ(out[2].text(kFailedFile), QStringLiteral("c.mp3"));
    EXPECT_EQ(finish(), (QVariantMap{{QStringLiteral("Data"), QVariantList()}}));
    EXPECT_EQ(fake->added.size(), 3);
    EXPECT_TRUE(mgr->record().read().value(QStringLiteral("Data")).toList().contains(items[2]));
}

// The device goes while its last file is copied to a folder, and the window cancels the run as
// it does at an unplug. That copy completed whole: the record owes nothing for it, and a resume
// makes no second copy. A copy the loss cut short stays owed and leaves nothing behind.
TEST_F(EngineTest, ACopyOffTheDeviceThatCompletedAsTheDeviceWentIsNotOwed) {
    const QString out = folder.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(folder.file(QStringLiteral("device"))));
    fake->devicePaths = {{QStringLiteral("1"), file(QStringLiteral("device/a.mp3"))},
                         {QStringLiteral("2"), file(QStringLiteral("device/b.mp3"))}};
    const QVariantList items{item(device(QStringLiteral("1"), QStringLiteral("A")), toFolder(out)),
                             item(device(QStringLiteral("2"), QStringLiteral("B")), toFolder(out))};
    int copies = 0;
    fake->onCopyOff = [&] {
        if (++copies == 2) {
            mgr->cancelTransfer();
            fake->connected = false;
        }
    };
    EXPECT_EQ(names(run(items)), (QStringList{QStringLiteral("ok"), QStringLiteral("ok")}));
    const QVariantList owed = mgr->record().read().value(QStringLiteral("Data")).toList();
    EXPECT_TRUE(owed.isEmpty()) << owed.size() << " owed";
    fake->connected = true;
    fake->onCopyOff = nullptr;
    run(owed);
    const QStringList both{QStringLiteral("A.mp3"), QStringLiteral("B.mp3")};
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), both);

    // The source goes with the device before its copy is whole.
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    copies = 0;
    fake->onCopyOff = [&] {
        if (++copies == 2) {
            QFile::remove(fake->devicePaths[QStringLiteral("2")]);
            fake->connected = false;
        }
    };
    EXPECT_EQ(names(run(items)), (QStringList{QStringLiteral("ok"), QStringLiteral("deviceLose")}));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("A.mp3")});
    EXPECT_EQ(mgr->record().read().value(QStringLiteral("Data")).toList(), QVariantList{items[1]});
}

// Unplugged after the last copy, before the database is written: the run's files are lost
// with the device, and the window keeps the record only for a loss.
TEST_F(EngineTest, ACommitThatFailsWithTheDeviceGoneIsADeviceLoss) {
    const QVariantList items{item(mac(file(QStringLiteral("a.mp3"))), toDevice()),
                             item(mac(file(QStringLiteral("b.mp3"))), toDevice())};
    fake->answer = [&](const QString& path) {
        fake->connected = !path.endsWith(QLatin1String("b.mp3"));
        return AddOutcome{QStringLiteral("1"), {}, false};
    };
    fake->flushFailure = QStringLiteral("cannot write the database");
    const auto out = run(items);
    EXPECT_EQ(names(out),
              (QStringList{QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("deviceLose"),
                           QStringLiteral("deviceLose")}));
    EXPECT_EQ(out[2].text(kFailedFile), QStringLiteral("a.mp3"));
    EXPECT_EQ(out[3].text(kFailedFile), QStringLiteral("b.mp3"));
    EXPECT_EQ(mgr->record().read().value(QStringLiteral("Data")).toList().size(), 2);
}

TEST_F(EngineTest, TheRecordMarksDeviceFilesDoneOnlyAfterTheirCommit) {
    const QVariantList items{item(mac(file(QStringLiteral("a.mp3"))), toDevice()),
                             item(mac(file(QStringLiteral("b.txt"))), toDevice())};
    fake->answer = [](const QString& path) {
        return path.endsWith(QLatin1String(".txt")) ? AddOutcome{}
                                                    : AddOutcome{QStringLiteral("1"), {}, false};
    };
    QVariantList seen;
    onPost = [&](const Posted& p) {
        if (p.name != QLatin1String(kTransferFinishNotification))
            seen.append(mgr->record().read().value(QStringLiteral("Data")).toList().size());
    };
    fake->flushFailure = QStringLiteral("commit refused");
    auto out = run(items);
    // Sent and refused, then the failed commit names the sent file.
    EXPECT_EQ(names(out), (QStringList{QStringLiteral("ok"), QStringLiteral("needToConvert"),
                                       QStringLiteral("copyFailed")}));
    EXPECT_EQ(out[2].text(kFailedFile), QStringLiteral("a.mp3"));
    EXPECT_EQ(out[2].code(kTransferIndex), 1);
    EXPECT_EQ(fake->flushed, QStringList{QStringLiteral("00000000000000aa")});
    // The sent file stays to do, with the track it was staged as: a resume looks for that
    // track before sending the file again.
    QVariantMap staged = items[0].toMap();
    staged.insert(QString::fromLatin1(kStagedTrackID), QStringLiteral("1"));
    EXPECT_EQ(mgr->record().read().value(QStringLiteral("Data")).toList(), QVariantList{staged});
    // The key alone, as another reader sees it, lists what is left after the run's end.
    const QVariantMap stored =
        defaults.dictionaryForKey(QString::fromLatin1(kTransferRemainedFiles));
    EXPECT_EQ(stored.value(QStringLiteral("Data")).toList(), QVariantList{staged});
    EXPECT_EQ(stored.value(QStringLiteral("DeviceName")), QStringLiteral("Pod"));
    mgr->record().remove();

    // A good commit: the run ends with no record at all.
    fake->flushFailure.reset();
    out = run(items);
    EXPECT_EQ(names(out), (QStringList{QStringLiteral("ok"), QStringLiteral("needToConvert")}));
    EXPECT_FALSE(defaults.objectForKey(QString::fromLatin1(kTransferRemainedFiles)).isValid());
    EXPECT_FALSE(QFile::exists(mgr->record().journalPath()));

    // A run between the library and a folder keeps no record.
    fake->libraryPaths = {{QStringLiteral("3"), file(QStringLiteral("lib.mp3"))}};
    const QVariantMap fromLibrary{{QStringLiteral("type"), QStringLiteral("Mac")},
                                  {QStringLiteral("path"), file(QStringLiteral("m.mp3"))}};
    run({item(fromLibrary, QVariantMap{{QStringLiteral("type"), QStringLiteral("iTunes")},
                                       {QStringLiteral("categoryID"), QStringLiteral("L")}})});
    EXPECT_FALSE(defaults.objectForKey(QString::fromLatin1(kTransferRemainedFiles)).isValid());
}

// The record of a long list takes a while to write: the window that starts the run must not
// wait for it, nor for another writer of the defaults.
TEST_F(EngineTest, StartingARunDoesNotWaitForTheRecordsToBeWritable) {
    const QVariantList items{item(mac(file(QStringLiteral("a.mp3"))), toDevice())};
    // The run resumes a recorded piece, which stays on disk until the run's own replaces it.
    TransferRecord earlier(defaults);
    ASSERT_TRUE(earlier.write(items, QStringLiteral("00000000000000aa"), QStringLiteral("Pod"),
                              QStringLiteral("DNC_iPod_Classic")));
    mgr->setSupersededRecords({earlier.id()});
    std::atomic<bool> held{false}, release{false}, lettingGo{false};
    std::thread holder([&] {
        foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
        held = true;
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lettingGo = true;
    });
    while (!held)
        std::this_thread::yield();
    mgr->setTransferArray(items);
    mgr->startTransfer();
    EXPECT_FALSE(lettingGo);
    QFile stored(defaults.filePath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("a.mp3"));
    release = true;
    holder.join();
    EXPECT_TRUE(foundation::runLoopUntil([this] { return runner.finished(); }, 10000));
    EXPECT_EQ(fake->added.size(), 1);
    EXPECT_TRUE(mgr->record().read().isEmpty());
}

TEST_F(EngineTest, AnOldJournalNeverFoldsIntoANewRecord) {
    TransferRecord& record = mgr->record();
    const QVariantList first{QVariantMap{{QStringLiteral("n"), 1}},
                             QVariantMap{{QStringLiteral("n"), 2}}};
    ASSERT_TRUE(record.write(first, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    record.markDone(0);
    EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), QVariantList{first[1]});
    // Read back by another defaults object, with the numbers' types as the file keeps them.
    foundation::UserDefaults again(defaults.filePath());
    EXPECT_EQ(TransferRecord(again).read().value(QStringLiteral("Data")).toList(),
              QVariantList{first[1]});

    const QVariantList second{QVariantMap{{QStringLiteral("n"), 3}}};
    ASSERT_TRUE(record.write(second, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), second);
    // A journal of some other record is ignored whole.
    QFile journal(record.journalPath());
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("stamp 00\ndone 0\n");
    journal.close();
    EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), second);
    record.remove();
    EXPECT_TRUE(record.read().isEmpty());
}

// A kill while a committed group is being marked done, after the stored list was shortened:
// the requests still listed must keep the tracks they were added as, or a resume sends them
// a second time.
TEST_F(EngineTest, ShorteningTheStoredListKeepsWhatWasStagedForTheCommit) {
    TransferRecord& record = mgr->record();
    QVariantList list;
    std::vector<std::pair<int, QString>> staged;
    for (int i = 0; i < 100; ++i) {
        list.append(QVariantMap{{QStringLiteral("n"), i}});
        staged.emplace_back(i, QString::number(0x1000 + i, 16));
    }
    ASSERT_TRUE(record.write(list, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    record.markStaged(staged);
    for (int i = 0; i < 80; ++i)
        record.markDone(i);
    // The stored list itself is shorter now, as another reader sees it.
    EXPECT_LT(defaults.dictionaryForKey(QString::fromLatin1(kTransferRemainedFiles))
                  .value(QStringLiteral("Data"))
                  .toList()
                  .size(),
              100);
    foundation::UserDefaults again(defaults.filePath());
    const QVariantList left = TransferRecord(again).read().value(QStringLiteral("Data")).toList();
    ASSERT_EQ(left.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(left[i].toMap().value(QString::fromLatin1(kStagedTrackID)).toString(),
                  QString::number(0x1000 + 80 + i, 16));
}

TEST_F(EngineTest, AllDoneAnswersOnlyForTheJournalThisRecordWrote) {
    TransferRecord& record = mgr->record();
    const QVariantList list{QVariantMap{{QStringLiteral("n"), 1}},
                            QVariantMap{{QStringLiteral("n"), 2.5}}};
    ASSERT_TRUE(record.write(list, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    record.markDone(0);
    record.markDone(0);
    EXPECT_FALSE(record.allDone());
    record.markDone(1);
    EXPECT_TRUE(record.allDone());
    EXPECT_TRUE(record.read().value(QStringLiteral("Data")).toList().isEmpty());

    // The same list written by another writer is a piece of its own: it neither undoes this
    // one's marks nor is overwritten by them.
    TransferRecord other(defaults);
    ASSERT_TRUE(other.write(list, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    EXPECT_TRUE(record.allDone());
    EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), list);
    ASSERT_TRUE(record.write(list, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    record.markDone(0);
    record.markDone(1);
    other.markTarget(0, folder.file(QStringLiteral("x")));
    EXPECT_TRUE(record.allDone());
    EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), list);
    // Someone else rewriting this piece's journal: only a read can tell.
    QFile journal(record.journalPath());
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write("done 0\n");
    journal.close();
    EXPECT_FALSE(record.allDone());
    record.remove();
    EXPECT_FALSE(record.allDone());
    EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), list);
}

// Another writer leaving a pipe where the journal was: the record answers at once.
TEST_F(EngineTest, AJournalReplacedByAPipeIsNotWaitedFor) {
    TransferRecord& record = mgr->record();
    const QVariantList list{QVariantMap{{QStringLiteral("n"), 1}}};
    ASSERT_TRUE(record.write(list, QStringLiteral("aa"), QStringLiteral("Pod"), QString()));
    record.markDone(0);
    const QString journal = record.journalPath();
    ASSERT_EQ(::unlink(QFile::encodeName(journal).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    promptly([&] { EXPECT_FALSE(record.allDone()); }, {journal}, "asking whether all is done");
    // Without its journal the piece is read as still to do.
    promptly([&] { EXPECT_EQ(record.read().value(QStringLiteral("Data")).toList(), list); },
             {journal}, "reading the record");
}

TEST_F(EngineTest, UnroutablePairsAndLibraryRefusalsFailVisibly) {
    fake->devicePaths = {{QStringLiteral("1"), file(QStringLiteral("dev.mp3"))}};
    fake->answer = [](const QString&) { return AddOutcome{}; };
    const QVariantMap photosDst{{QStringLiteral("type"), QStringLiteral("Photos")},
                                {QStringLiteral("deviceID"), QStringLiteral("aa")}};
    const auto out =
        run({item(device(QStringLiteral("1")), toDevice()),
             item(library(QStringLiteral("2"), QStringLiteral("T")), toFolder(folder.path())),
             item(mac(file(QStringLiteral("p.jpg"))), photosDst),
             item(mac(file(QStringLiteral("m.mp3"))),
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("iTunes")},
                              {QStringLiteral("categoryID"), QStringLiteral("L")}}),
             item(device(QStringLiteral("1")), toFolder(folder.file(QStringLiteral("nowhere"))))});
    EXPECT_EQ(names(out),
              (QStringList{QStringLiteral("copyFailed"), QStringLiteral("copyFailed"),
                           QStringLiteral("copyFailed"), QString(), QStringLiteral("copyFailed")}));
    EXPECT_EQ(out[0].text(kFailedFile), QStringLiteral("Song"));
    EXPECT_EQ(out[2].text(kFailedFile), QStringLiteral("p.jpg"));
    // The library refused a Mac file: named, without a code.
    EXPECT_FALSE(out[3].has(kTransferError));
    EXPECT_EQ(out[3].text(kFailedFile), QStringLiteral("m.mp3"));
    EXPECT_EQ(out[4].text(kFailedFile), QStringLiteral("Song.mp3"));
}

TEST(TransferNames, NumberingChangesTheLastComponentOnlyAndDestinationsAreDistinct) {
    TempFolder t;
    const QString dotted = t.file(QStringLiteral("My.Music"));
    QDir().mkpath(dotted);
    const QString name = safeFileName(QStringLiteral("AC/DC Live.mp3"));
    EXPECT_EQ(name, QStringLiteral("AC_DC Live.mp3"));
    for (const QString& expected :
         {QStringLiteral("AC_DC Live.mp3"), QStringLiteral("AC_DC Live_1.mp3"),
          QStringLiteral("AC_DC Live_2.mp3")}) {
        const QString target = numberedTarget(dotted + QLatin1Char('/'), name);
        EXPECT_EQ(target, dotted + QLatin1Char('/') + expected);
        QFile(target).open(QIODevice::WriteOnly);
    }
    QFile(dotted + QStringLiteral("/README")).open(QIODevice::WriteOnly);
    EXPECT_EQ(numberedTarget(dotted, QStringLiteral("README")),
              dotted + QStringLiteral("/README_1"));
    EXPECT_EQ(safeFileName(QStringLiteral("..")), QStringLiteral("_"));
    EXPECT_EQ(safeFileName(QString()), QStringLiteral("_"));

    const QVariantMap a{{QStringLiteral("type"), QStringLiteral("Mac")},
                        {QStringLiteral("path"), QStringLiteral("/a")}};
    const QVariantMap b{{QStringLiteral("type"), QStringLiteral("Device")}};
    const auto request = [](const QVariantMap& dst) {
        return QVariantMap{{QStringLiteral("dstDict"), dst}};
    };
    EXPECT_EQ(distinctDestinations({request(b), request(a), request(b), request(a)}),
              (QVariantList{b, a}));
}

// A run resuming a piece after its device has gone keeps naming the device as the piece did:
// a piece without a name could not be offered again at the next start.
TEST_F(EngineTest, ARunStartedAfterItsDeviceWentKeepsTheDevicesNameAndPicture) {
    const QVariantList songs{item(mac(file("a.mp3")), toDevice()),
                             item(mac(file("b.mp3")), toDevice())};
    TransferRecord earlier(defaults);
    ASSERT_TRUE(earlier.write(songs, "00000000000000aa", "Kitchen Pod", "DNC_iPod_Nano_Blue"));
    const QString pieceID = earlier.id();
    earlier.detach();

    fake->absent.insert(QStringLiteral("00000000000000aa"));
    mgr->setSupersededRecords({pieceID});
    const auto results = run(songs);
    EXPECT_EQ(outcomes(results), (QStringList{"deviceLose", "deviceLose"}));

    const QVariantList left = TransferRecord(defaults).pieces();
    ASSERT_EQ(left.size(), 1);
    const QVariantMap piece = left.first().toMap();
    EXPECT_EQ(piece.value("DeviceName").toString(), QStringLiteral("Kitchen Pod"));
    EXPECT_EQ(piece.value("DeviceIcon").toString(), QStringLiteral("DNC_iPod_Nano_Blue"));
    EXPECT_EQ(piece.value("Data").toList(), songs);
}

// A failed write that still kept some of the tracks (an earlier write's failure reported with
// a later one that went through): the tracks the device lists are done, only the others fail.
TEST_F(EngineTest, AFailedCommitFailsOnlyTheTracksTheDeviceDoesNotList) {
    fake->answer = [](const QString& path) {
        return AddOutcome{QFileInfo(path).fileName(), {}, false};
    };
    fake->flushFailure = QStringLiteral("cannot write the device's database");
    fake->keptByFailedFlush = [](const QString& path) {
        return path.endsWith(QLatin1String("kept.mp3"));
    };
    const QVariantMap kept = item(mac(file("kept.mp3")), toDevice());
    const QVariantMap dropped = item(mac(file("dropped.mp3")), toDevice());
    run({kept, dropped});

    QStringList failedFiles;
    for (const Posted& p : posted)
        if (p.name == QLatin1String(kTransferFailedNotification))
            failedFiles.append(p.text(kFailedFile));
    EXPECT_EQ(failedFiles, QStringList{"dropped.mp3"});
    const QVariantList left = TransferRecord(defaults).read().value("Data").toList();
    ASSERT_EQ(left.size(), 1);
    QVariantMap request = left.first().toMap();
    request.remove(QString::fromLatin1(kStagedTrackID));
    EXPECT_EQ(request, dropped);
}

} // namespace
} // namespace velmora::testing
