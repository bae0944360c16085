/*
 * Keeps a process-wide list of weak references to players, so one player can stop the others, or
 * all players, or those playing under a folder, can be stopped. Registering, unregistering and
 * listing run under registryMutex and prune entries that expired each time. The stop and release
 * calls act on a snapshot of strong pointers taken by players() and run with the lock released.
 * The registry itself never keeps a player alive.
 */
#include "FrontUI/access/player_registry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmora::access {

namespace {

std::mutex registryMutex;

std::vector<std::weak_ptr<Player>>& registry() {
    static std::vector<std::weak_ptr<Player>> players;
    return players;
}

// Drops the players that went away, and the one given.
void prune(const Player* leaving) {
    // Called only with registryMutex held.
    auto& players = registry();
    players.erase(std::remove_if(players.begin(), players.end(),
                                 [leaving](const std::weak_ptr<Player>& weak) {
                                     const auto player = weak.lock();
                                     return !player || player.get() == leaving;
                                 }),
                  players.end());
}

} // namespace

void MyPlayerCtl::registerPlayer(const std::shared_ptr<Player>& player) {
    if (!player)
        return;
    std::lock_guard guard(registryMutex);
    // Re-registering a player first drops its old entry, so each player appears at most once.
    prune(player.get());
    registry().push_back(player);
}

void MyPlayerCtl::unregisterPlayer(const Player* player) {
    std::lock_guard guard(registryMutex);
    // Entries are matched by address only, and expired ones are dropped by the same pass.
    prune(player);
}

std::vector<std::shared_ptr<Player>> MyPlayerCtl::players() {
    std::vector<std::shared_ptr<Player>> live;
    std::lock_guard guard(registryMutex);
    // With nullptr only expired entries go; the snapshot keeps registration order.
    prune(nullptr);
    for (const auto& weak : registry())
        if (auto player = weak.lock())
            live.push_back(std::move(player));
    return live;
}

// A null spare stops every player that is not already stopped.
void MyPlayerCtl::stopAllOthers(const Player* spare) {
    // Outside the lock: a stopping player may unregister itself.
    for (const auto& player : players())
        if (player.get() != spare && !player->isStopped())
            player->stop();
}

// Every live player is told to stop, stopped or not; force picks forceStop instead of stop.
void MyPlayerCtl::stopAllPlayer(bool force) {
    // Outside the lock: a stopping player may unregister itself.
    for (const auto& player : players()) {
        if (force)
            player->forceStop();
        else
            player->stop();
    }
}

void MyPlayerCtl::releaseFilesUnder(const QString& folder) {
    const auto under = [](const QString& path, const QString& root) {
        // A separator is required after root, so /a/bc is not under /a/b and the folder itself
        // does not count.
        return !path.isEmpty() && !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
    };
    const QString named = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // canonicalFilePath is empty for a folder that does not exist, and under() then rejects every
    // path on that side.
    const QString real = QFileInfo(folder).canonicalFilePath();
    // Outside the lock, as above. A file of the volume played through a link counts too.
    for (const auto& player : players()) {
        if (player->playFilePath().isEmpty())
            continue;
        const QFileInfo file(player->playFilePath());
        if (under(QDir::cleanPath(file.absoluteFilePath()), named) ||
            under(file.canonicalFilePath(), real))
            player->forceStop();
    }
}

} // namespace velmora::access
