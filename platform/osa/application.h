#pragma once

// The applications a script can reach, and nothing else: a script calls app("name") and gets an
// object whose methods are the commands registered here. A service registers itself once, e.g.
//
//     auto itunes = std::make_shared<osa::Application>();
//     itunes->addCommand("addfile", [](const osa::Arguments& args) { ...; return result; });
//     osa::registerApplication("itunes", itunes);
//
// and a script then calls app("itunes"):addfile(path). Names of applications and commands are
// matched without regard to case, since stored scripts may be lower-cased as a whole.

#include "platform/osa/descriptor.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace velmora::osa {

// Thrown by a command to fail with a script error of the given number; the script sees a Lua
// error and, unless it catches it, the caller gets that message and number.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const QString& message, int number)
        : std::runtime_error(message.toStdString()), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

using Arguments = QList<Descriptor>;
// Called on the thread that runs the script; answers the null descriptor when it has nothing to
// say.
using Command = std::function<Descriptor(const Arguments& arguments)>;

class Application {
public:
    void addCommand(const QString& name, Command command);
    // Nothing when the application has no command of that name.
    const Command* command(const QString& name) const;

private:
    std::map<QString, Command> commands_;
};

// Replaces an earlier registration under the same name. Scripts that already hold the old
// object keep using it until they finish.
void registerApplication(const QString& name, std::shared_ptr<const Application> application);
void unregisterApplication(const QString& name);
std::shared_ptr<const Application> registeredApplication(const QString& name);

} // namespace velmora::osa
