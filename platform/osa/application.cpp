/*
 * Keeps a process-wide map from lower-cased application names to shared, immutable Application
 * objects, guarded by one mutex. Each Application maps lower-cased command names to callables. A
 * lookup hands back a shared pointer, so a script keeps its object after the name is replaced or
 * removed.
 */
#include "platform/osa/application.h"

#include <mutex>

namespace velmora::osa {

namespace {

std::mutex registryMutex;

std::map<QString, std::shared_ptr<const Application>>& registry() {
    static std::map<QString, std::shared_ptr<const Application>> applications;
    return applications;
}

} // namespace

void Application::addCommand(const QString& name, Command command) {
    // A later command of the same name, in any case, replaces the earlier one.
    commands_[name.toLower()] = std::move(command);
}

// The pointer addresses the stored callable and lives as long as the application does.
const Command* Application::command(const QString& name) const {
    auto it = commands_.find(name.toLower());
    return it == commands_.end() ? nullptr : &it->second;
}

void registerApplication(const QString& name, std::shared_ptr<const Application> application) {
    std::lock_guard lock(registryMutex);
    registry()[name.toLower()] = std::move(application);
}

void unregisterApplication(const QString& name) {
    std::lock_guard lock(registryMutex);
    registry().erase(name.toLower());
}

std::shared_ptr<const Application> registeredApplication(const QString& name) {
    std::lock_guard lock(registryMutex);
    auto it = registry().find(name.toLower());
    return it == registry().end() ? nullptr : it->second;
}

} // namespace velmora::osa
