#pragma once

// The copies in flight on a device. Before the first copy of a group, the group's name prefix
// is appended to a small journal on the volume and synced; every copy of the group is named
// with it. A committed database ends the group and the journal goes. Opening the device again
// removes every file named with a journalled prefix that its database does not list, so a
// kill between two commits leaves no copy behind.

#include "platform/medialibrary/types.h"

#include <QSet>
#include <QString>
#include <QStringList>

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

    // Removes the journalled copies that listed (paths on the volume as the database gives
    // them, compared without case) does not hold, then the journal; answers how many went.
    int sweep(const QSet<QString>& listed);

private:
    QString volume_, journal_, music_;
    QString prefix_;
    QSet<QString> folders_;
    int next_ = 0;
    bool unswept_ = false;
};

} // namespace velmora::medialibrary
