#pragma once

// The players of the application: each registers itself so that one call can stop every
// one of them (before an analysis, when the shown device goes away).

#include "platform/foundation/notifications.h"

#include <QString>

#include <memory>
#include <vector>

namespace velmora::access {

// Posted by a player's controller when it stops and folds away; its pane hides the player.
inline const QString MyPlayerCtl_StopButtonClick_Notification =
    QStringLiteral("MyPlayerCtl_StopButtonClick_Notification");

class Player {
public:
    virtual ~Player() = default;
    virtual void stop() = 0;
    virtual void forceStop() = 0;
    // The file loaded, playing or paused; empty when none.
    virtual QString playFilePath() const { return {}; }
    virtual bool isPlaying() const { return false; }
    // Neither playing nor paused.
    virtual bool isStopped() const { return !isPlaying(); }
    // The object of the player's notifications ("MyPlayerCtl_StopButtonClick_Notification"):
    // its controller, so that a pane observing its own controller receives them.
    virtual foundation::NotificationObject controller() { return this; }
};

class MyPlayerCtl {
public:
    // Held weakly: a player that goes away drops out by itself.
    static void registerPlayer(const std::shared_ptr<Player>& player);
    static void unregisterPlayer(const Player* player);
    static void stopAllPlayer(bool force);
    // The live players, in the order they registered.
    static std::vector<std::shared_ptr<Player>> players();
    // Stops every live player that is not stopped, except the one spared.
    static void stopAllOthers(const Player* spare);
};

} // namespace velmora::access
