#pragma once

// The copies in flight on a device. Before the first copy of a group, the group's name prefix
// is appended to a small journal on the volume and synced; every copy of the group is named
// with it. A committed database ends the group and the journal goes. Opening the device again
// hands the journalled prefixes to a sweep, which removes every file named with one of them
// that the database does not list, so a kill between two commits leaves no copy behind. The
// sweep may take long on a large run and runs beside new groups, which journal afresh.
// The files of deleted tracks are journalled the same way, by name, before the database that
// drops them is written: those an unplug or a kill left on the device go with the next sweep.

#include "platform/medialibrary/types.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

namespace velmora::medialibrary {

class CopyJournal {
public:
    // journal: the journal's path; music: the folder of the device's music folders.
    CopyJournal(QString volume, QString journal, QString music);

    bool hasGroup() const { return !prefix_.isEmpty(); }
    // Starts a group when none is open; its prefix is on the device before this answers.
    Status openGroup();
    // A name in folder, free when asked, for the next copy of the open group.
    QString nextCopy(const QString& folder, const QString& suffix);
    // The group's finished copies are listed by a committed database, or were removed: what
    // else the group left (parts of copies cut short) goes, then the journal. A leftover that
    // cannot be removed keeps the journal for the sweep of the next opening.
    void closeGroup(const QStringList& finished = {});
    // Names files (paths on the volume as the database gives them) that the next written
    // database no longer lists; they are on the device before this answers.
    Status noteRemovals(const QStringList& onVolume);
    // Some noted files could not be removed: the journal stays for the next opening's sweep.
    void keepForSweep() { unswept_ = true; }

    struct Sweep {
        QStringList prefixes, files;
        bool isEmpty() const { return prefixes.isEmpty() && files.isEmpty(); }
    };
    // Moves the journal to the sweep list on the device and answers every prefix and file that
    // list holds, those of a sweep a kill cut short included. Quick: lists no folder.
    Sweep takeForSweep();
    // Removes the copies named with the prefixes and the named files that listed (paths on the
    // volume as the database gives them, compared without case) does not hold, then the sweep
    // list; answers how many went. Once stop is set it ends early and keeps the list for the
    // next opening. Reads no state that a group changes, so it may run on a thread of its own.
    int sweep(const Sweep& what, const QSet<QString>& listed, const std::atomic<bool>& stop) const;

private:
    QString sweepList() const { return journal_ + QStringLiteral(".sweep"); }

    QString volume_, journal_, music_;
    QString prefix_;
    QSet<QString> folders_;
    int next_ = 0;
    bool unswept_ = false;
};

} // namespace velmora::medialibrary
