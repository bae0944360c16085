#pragma once
// Ejecting a disc row's volume: unmounted (never forced), and a drive's disc then pushed out
// by "eject" with an argument vector. Waits for the tools: run it on a worker.

#include <QString>

namespace velmora::folders {

struct DVDEjectResult {
    bool succeeded = false;
    // Why it failed, in the tool's words.
    QString message;
};

// A drive row ("DVDVolume") names its node; any other volume is only unmounted.
DVDEjectResult ejectDVDVolume(const QString& kind, const QString& mountPoint,
                              const QString& bsdPath);

} // namespace velmora::folders
