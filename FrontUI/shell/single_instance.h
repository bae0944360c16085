#pragma once
// One running application per user: a second launch asks the running one to bring its window
// forward and exits, so that two processes never work on the same user defaults and library.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace velmora::shell {

class SingleInstance : public QObject {
public:
    // FOLDER is the user's own; the lock and the socket are made there, both named after what
    // the instances share (the user defaults' file), so that runs with other files (another
    // home) go their own way.
    SingleInstance(const QString& folder, const QString& shared, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        Mine,      // the only one, now listening: a later launch calls onRaise
        Raised,    // another runs and said it came forward: this process should end
        Unanswered // another holds the lock but did not answer in time (stopped, hung)
    };
    Claim claim(std::function<void()> onRaise);

private:
    QString socketName_;
    QString lockPath_;
    int lock_ = -1;
    int folder_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void()> onRaise_;
};

// Every shown top-level window comes forward, a minimised one restored; the active one (or
// the last shown) takes the keyboard.
void bringWindowsForward();
// A window brought forward must not cover the dialog the user still has to answer (which
// keeps every other window from taking a click): that dialog comes forward again.
void keepDialogInFront();

} // namespace velmora::shell
