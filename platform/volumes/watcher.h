#pragma once
// Follows the volumes folder and reports each volume that comes or goes, on the thread the
// watcher lives on (the main thread). A volume is a folder entry of the volumes folder (links
// are no volumes): a folder placed there counts as a mount, and so does a file system
// mounted on one of its entries. Changes are found by comparing the whole folder with what
// was reported before: one that was reported is always reported gone. A volume that comes
// and goes between two looks is not reported as mounted, but its removal is still reported,
// so that whoever found it by a scan of its own in between drops it. A folder placed there
// may still be filling (a disc folder being copied in): an entry that comes into or leaves
// its top level later is reported as a change of that volume.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

namespace velmora::volumes {

class VolumeWatcher : public QObject {
    Q_OBJECT
public:
    // The mount table is looked at every pollIntervalMs; the folder itself is followed by
    // inotify.
    explicit VolumeWatcher(const QString& folder, QObject* parent = nullptr,
                           int pollIntervalMs = 1000);
    ~VolumeWatcher() override;
    VolumeWatcher(const VolumeWatcher&) = delete;
    VolumeWatcher& operator=(const VolumeWatcher&) = delete;

    QString folder() const { return folder_; }
    // The paths of the volumes known now, sorted.
    QStringList volumes() const;
    // Compares the folder with what is known at once and reports the changes; removed names
    // the folder's events gave that are not there now are reported gone as well.
    void rescan(const QSet<QString>& removed = {});

signals:
    void volumeMounted(const QString& volumePath);
    void volumeUnmounted(const QString& volumePath);
    void volumeChanged(const QString& volumePath);

private:
    void watchFolder();
    // Follows the top level of the plain folders among the volumes, and only of those.
    void watchContents();
    void readInotify();
    void pollMountTable();
    QHash<QString, int> currentVolumes() const;

    QString folder_;
    int inotifyFd_ = -1;
    int watchDescriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    QByteArray lastMountTable_;
    // Volume name -> ID of the mount on it, -1 for a plain folder.
    QHash<QString, int> known_;
    // Watch descriptor -> name of the plain-folder volume it follows.
    QHash<int, QString> contentWatches_;
};

} // namespace velmora::volumes
