// A 2,000-entry folder made at run time (500 pictures, 50 short videos, audio, documents and
// files the pane does not show). The list is measured against one directory read with a
// stat per entry; the thumbnails against decoding the same pictures at the same size and
// capturing the same frames alone, on as many threads. And a folder of 60,000 songs: the
// longest the main loop stands still while the pane opens it, and while a search is typed into
// it key by key and cleared, beside one read of it with a stat per entry and beside the loop
// left idle as long.

#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_thumbnails.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "FrontUI/player/video_frame_provider.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include "support/floor_report.h"
#include "support/longest_gap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folders = velmora::folders;
namespace foundation = velmora::foundation;

namespace {

// The kinds add up to 2,000 entries.
constexpr int kPictures = 500;
constexpr int kVideos = 50;
constexpr int kAudio = 700;
constexpr int kDocuments = 400;
// 2000 - 500 - 50 - 700 - 400 leaves 350 text files, the ones left out of the 1,650 rows the list
// benchmarks expect.
constexpr int kOthers = 2000 - kPictures - kVideos - kAudio - kDocuments;

// Never waits on stdin, overwrites outputs and prints only errors; a failure aborts the process,
// because every benchmark needs the files it makes.
void ffmpeg(const QStringList& arguments) {
    QStringList all{"-nostdin", "-loglevel", "error", "-y"};
    all += arguments;
    const foundation::ProcessResult made = foundation::runProcess("ffmpeg", all);
    if (!made.succeeded()) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", made.standardError.constData());
        std::abort();
    }
}

// The seed files are written to the temporary directory itself, not to "big", so they are never
// among the 2,000 entries.
struct Folder {
    QTemporaryDir dir;
    QString path;
    QStringList pictures;
    QStringList videos;

    Folder() {
        path = dir.filePath("big");
        QDir().mkpath(path);
        const QString picture = dir.filePath("seed.jpg");
        // One 1024 x 768 test frame, copied to every picture.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1024x768", "-frames:v", "1", picture});
        const QString video = dir.filePath("seed.mp4");
        // A 2 s clip at 640 x 360 and 25 fps, copied to every video.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "2", "-c:v", "mpeg4",
                "-pix_fmt", "yuv420p", video});
        for (int i = 0; i < kPictures; ++i) {
            // The names are padded to four digits, for example "picture 0007.jpg".
            pictures.append(path + QString("/picture %1.jpg").arg(i, 4, 10, QChar('0')));
            // A failed copy is not checked; it would leave the folder short and make waitForRows
            // time out.
            QFile::copy(picture, pictures.back());
        }
        for (int i = 0; i < kVideos; ++i) {
            videos.append(path + QString("/clip %1.mp4").arg(i, 3, 10, QChar('0')));
            QFile::copy(video, videos.back());
        }
        // Writes count files of bytes 'x' bytes each, so only the extension marks them as audio,
        // documents or text; a file that fails to open is skipped.
        const auto fill = [this](const QString& pattern, int count, int bytes) {
            for (int i = 0; i < count; ++i) {
                QFile file(path + pattern.arg(i));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray(bytes, 'x'));
            }
        };
        fill("/song %1.mp3", kAudio, 4000);
        fill("/book %1.pdf", kDocuments, 2000);
        fill("/notes %1.txt", kOthers, 100);
    }
};

// A function-local static, made on its first call (which main forces before any timing) and
// removed with its temporary directory when the program exits.
Folder& folder() {
    static Folder made;
    return made;
}

// Counts every entry whose stat succeeds, "." and ".." included, so the 2,000-file folder gives
// 2,002.
int readWithStat(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = opendir(path.constData());
    int entries = 0;
    while (dirent* entry = readdir(dir)) {
        struct stat info {};
        // Each full path is rebuilt in the local file encoding before its stat.
        const QByteArray full = path + "/" + entry->d_name;
        entries += stat(full.constData(), &info) == 0;
    }
    closedir(dir);
    return entries;
}

// Rows that come from a worker: waited for by the event that brings them, not by polling.
bool waitForRows(const folders::FolderListviewCtl& list, int rows) {
    // The count must match with the read finished; a matching count while the worker still reads
    // is not enough.
    const auto shown = [&] { return !list.isReading() && list.dataSource()->rowCount() == rows; };
    QElapsedTimer waited;
    waited.start();
    // The limit is 120 s; WaitForMoreEvents blocks until some event arrives instead of spinning.
    while (!shown() && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Checked once more, so a timeout returns false.
    return shown();
}

void ReadWithStat(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(readWithStat(folder().path));
}

constexpr int kSongs = 60000;

// Made once, on first use; the files are zero bytes, named "song 00000.mp3" to "song 59999.mp3".
QString& songsFolder() {
    static QTemporaryDir dir;
    static QString path = [] {
        const QString made = dir.filePath("songs");
        QDir().mkpath(made);
        for (int i = 0; i < kSongs; ++i) {
            const QByteArray name =
                QFile::encodeName(made + QString("/song %1.mp3").arg(i, 5, 10, QChar('0')));
            ::close(::open(name.constData(), O_WRONLY | O_CREAT, 0644));
        }
        return made;
    }();
    return path;
}

// Manual time, like OpenSongsStall, so that main can set the two against each other.
void ReadSongsWithStat(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        benchmark::DoNotOptimize(readWithStat(songsFolder()));
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
    }
}

// The longest gap of a loop with nothing to do for 1 s, the base for the two stall benchmarks.
void IdleLoopGap(benchmark::State& state) {
    for (auto _ : state) {
        velmora::testing::LongestGap loop;
        foundation::runLoopUntil([] { return false; }, 1000);
        state.SetIterationTime(double(loop.ms()) / 1e3);
    }
}

void OpenSongsStall(benchmark::State& state) {
    for (auto _ : state) {
        // A new pane on each iteration, so every open starts from the start folder.
        folders::FolderViewCtl pane(false);
        pane.setDisplay(0);
        pane.view()->resize(900, 600);
        pane.view()->show();
        foundation::runLoopUntil([] { return false; }, 200); // the start folder's read
        // Made after the wait, so the start folder's read falls outside the gap.
        velmora::testing::LongestGap loop;
        pane.folderLoadNewPath(songsFolder());
        if (!waitForRows(*pane.listCtl(), kSongs))
            state.SkipWithError("the folder never showed");
        state.SetIterationTime(double(loop.ms()) / 1e3);
    }
}

void SearchSongsStall(benchmark::State& state) {
    // One pane for all iterations, loaded before the loop, so that only the typing is measured.
    folders::FolderViewCtl pane(false);
    pane.setDisplay(0);
    pane.view()->resize(900, 600);
    pane.view()->show();
    pane.folderLoadNewPath(songsFolder());
    if (!waitForRows(*pane.listCtl(), kSongs)) {
        state.SkipWithError("the folder never showed");
        return;
    }
    const QString typed = QStringLiteral("song 12");
    for (auto _ : state) {
        velmora::testing::LongestGap loop;
        // Key by key, as typed, each answered before the next; then cleared.
        const int answers[] = {kSongs, kSongs, kSongs, kSongs, kSongs, 10000, 1000};
        for (int key = 1; key <= typed.size(); ++key) {
            // left(key) gives "s", "so" and so on up to "song 12", seven texts for the seven
            // counts.
            pane.searchField()->setText(typed.left(key));
            if (!waitForRows(*pane.listCtl(), answers[key - 1]))
                state.SkipWithError("the search never answered");
        }
        pane.searchField()->clear();
        // Clearing the field brings back all 60,000 rows.
        if (!waitForRows(*pane.listCtl(), kSongs))
            state.SkipWithError("the cleared search never answered");
        state.SetIterationTime(double(loop.ms()) / 1e3);
    }
}

// The same list is reloaded on each iteration; 1,650 rows, since the 350 text files are not shown.
void ListFolder(benchmark::State& state) {
    folders::FolderListviewCtl list;
    for (auto _ : state) {
        list.folderListViewLoadNewPath(folder().path);
        if (!waitForRows(list, kPictures + kVideos + kAudio + kDocuments))
            state.SkipWithError("wrong row count");
    }
}

// The same as ListFolder, with the sort timed in the same iteration after the rows appear.
void ListAndSortBySize(benchmark::State& state) {
    folders::FolderListviewCtl list;
    for (auto _ : state) {
        list.folderListViewLoadNewPath(folder().path);
        if (!waitForRows(list, kPictures + kVideos + kAudio + kDocuments))
            state.SkipWithError("wrong row count");
        list.sortByColumn(1, true);
    }
}

// Shared by DecodeAlone and Thumbnails, so both run on the same number of frame threads.
int threadsOfFrames() {
    return 2;
}

void DecodeAlone(benchmark::State& state) {
    // The video frame size; the pictures use kThumbnailSide instead.
    const int side = 128;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::atomic<int> done{0};
        // Made inside the iteration, so the wait for its threads falls within the timed span.
        QThreadPool frames;
        frames.setMaxThreadCount(threadsOfFrames());
        // Pictures go to the global pool at its own thread count; only the videos are limited to
        // threadsOfFrames.
        for (const QString& path : folder().pictures)
            QThreadPool::globalInstance()->start([path, &done] {
                benchmark::DoNotOptimize(
                    velmora::appkit::readScaledPicture(path, velmora::appkit::kThumbnailSide));
                ++done;
            });
        for (const QString& path : folder().videos)
            frames.start([path, side, &done] {
                benchmark::DoNotOptimize(
                    velmora::player::VideoFrameProvider::captureNow(path, QSize(side, side)));
                ++done;
            });
        // Both pools are drained before the timer is read.
        QThreadPool::globalInstance()->waitForDone();
        frames.waitForDone();
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
    }
}

void Thumbnails(benchmark::State& state) {
    for (auto _ : state) {
        // Made fresh on each iteration with the same thread count as DecodeAlone.
        folders::TNIKImageBrowserViewCtl icons(threadsOfFrames());
        QApplication::processEvents(); // the start-up scan of the music folder
        QElapsedTimer timer;
        timer.start();
        icons.folderLoadWithNewPath(folder().path);
        // The scan comes from a worker.
        foundation::runLoopUntil(
            [&] {
                // The same 1,650 entries the list shows; the limit is 120 s.
                return icons.dataSource().images().size() ==
                       size_t(kPictures + kVideos + kAudio + kDocuments);
            },
            120000);
        auto* model = icons.controlView()->browserModel();
        QList<int> all;
        // Each row's picture is asked for once, as painting it would, before frames are requested
        // for all rows.
        for (int row = 0; row < model->rowCount(); ++row) {
            all.append(row);
            // What painting each cell asks.
            benchmark::DoNotOptimize(
                model->data(model->index(row), velmora::appkit::ImageBrowserModel::PictureRole));
        }
        icons.requestFrames(all);
        const auto finished = [&] {
            int frames = 0;
            int pictures = 0;
            const auto& images = icons.dataSource().images();
            for (size_t row = 0; row < images.size(); ++row) {
                // A video counts as done once its image version is above 0; a path-type picture
                // counts as done once the model returns a picture for it.
                frames += images[row]->isVideo() && images[row]->imageVersion() > 0;
                if (images[row]->imageRepresentationType() ==
                    velmora::appkit::ImageRepresentationType::Path)
                    pictures += !model
                                     ->data(model->index(static_cast<int>(row)),
                                            velmora::appkit::ImageBrowserModel::PictureRole)
                                     .isNull();
            }
            // Done only when all 50 videos and all 500 pictures are counted.
            return frames == kVideos && pictures == kPictures;
        };
        // Waits for events instead of spinning, so the main thread takes no core from the
        // workers; a timer wakes it to look.
        QTimer tick;
        // Every 10 ms, so a finish is noticed at most that late.
        tick.start(10);
        while (!finished() && timer.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The time is recorded even on a timeout; the error is flagged after it.
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
        if (!finished())
            state.SkipWithError("thumbnails never finished");
    }
}

BENCHMARK(ReadWithStat)->Unit(benchmark::kMillisecond);
BENCHMARK(ListFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(ListAndSortBySize)->Unit(benchmark::kMillisecond);
// These manual-time runs each set their own time, and the library adds "/iterations:3/manual_time"
// to their names.
BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Thumbnails)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(ReadSongsWithStat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(IdleLoopGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(OpenSongsStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(SearchSongsStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    folder(); // made before anything is timed
    // The 60,000 song files are made here as well, outside any timing.
    songsFolder();
    // The first list pairs a run with the run it is set against and a factor; the second gives
    // fixed floors. Every name must match a reported benchmark name exactly.
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"ListFolder", "ReadWithStat", 3.0},
         {"ListAndSortBySize", "ReadWithStat", 0},
         {"Thumbnails/iterations:3/manual_time", "DecodeAlone/iterations:3/manual_time", 1.3},
         {"OpenSongsStall/iterations:3/manual_time", "ReadSongsWithStat/iterations:3/manual_time",
          0},
         {"OpenSongsStall/iterations:3/manual_time", "IdleLoopGap/iterations:3/manual_time", 0},
         {"SearchSongsStall/iterations:3/manual_time", "IdleLoopGap/iterations:3/manual_time", 0}},
        {{"ListFolder", 150.0},
         {"OpenSongsStall/iterations:3/manual_time", 100.0},
         {"SearchSongsStall/iterations:3/manual_time", 100.0}});
}
