#include "FrontUI/shell/single_instance.h"

#include "platform/foundation/log.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::shell {

namespace {
constexpr char kRaise = 'r';
constexpr char kRaised = 'k';
constexpr int kReachMs = 3000;

// The socket lies beside the lock in the user's own folder, where no other user can make its
// name first (an abstract name anyone can take), whatever runtime folder a launch has; each
// side still checks that the other runs as this user.
bool peerIsThisUser(qintptr descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& shared, QObject* parent)
    : QObject(parent) {
    const QString name =
        QStringLiteral("instance-") +
        QString::fromLatin1(
            QCryptographicHash::hash(shared.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    lockPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    // A socket's path holds at most 107 bytes, which a long folder leaves no room for: the
    // folder is reached through a descriptor of this process's own.
    folder_ = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (folder_ >= 0 && ::fstat(folder_, &info) == 0 && info.st_uid == ::getuid() &&
        (info.st_mode & S_IWOTH) == 0)
        socketName_ = QStringLiteral("/proc/self/fd/%1/%2.socket").arg(folder_).arg(name);
    else
        foundation::logMessage(QStringLiteral("%1 is not the user's own: no second launch can "
                                              "reach this one")
                                   .arg(folder));
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
    if (lock_ >= 0)
        ::close(lock_);
    if (folder_ >= 0)
        ::close(folder_);
}

SingleInstance::Claim SingleInstance::claim(std::function<void()> onRaise) {
    // The kernel drops the lock with the process however it ends, so none is ever stale.
    const int fd = ::open(lockPath_.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        foundation::logMessage(QStringLiteral("no single-instance lock at %1").arg(lockPath_));
        return Claim::Mine;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock_ = fd;
        onRaise_ = std::move(onRaise);
        server_ = new QLocalServer(this);
        // Holding the lock, any socket left there is a crashed run's.
        if (!socketName_.isEmpty())
            QLocalServer::removeServer(socketName_);
        if (socketName_.isEmpty() || !server_->listen(socketName_))
            foundation::logMessage(QStringLiteral("a second launch cannot reach this one: %1")
                                       .arg(server_->errorString()));
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                if (!peerIsThisUser(peer->socketDescriptor())) {
                    peer->abort();
                    continue;
                }
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    if (peer->readAll().contains(kRaise) && onRaise_) {
                        foundation::logMessage(QStringLiteral("a second launch came forward"));
                        onRaise_();
                        peer->write(&kRaised, 1);
                        peer->flush();
                    }
                });
            }
        });
        return Claim::Mine;
    }
    ::close(fd);
    // The running one may be starting still: its socket comes a moment after its lock. A
    // stopped one still takes the connection (the kernel does), so only its answer counts.
    const QDeadlineTimer deadline(kReachMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(200) && peerIsThisUser(socket.socketDescriptor())) {
            socket.write(&kRaise, 1);
            socket.waitForBytesWritten(1000);
            // Events turn meanwhile, so a running one in this same thread answers too.
            while (!deadline.hasExpired()) {
                if (socket.readAll().contains(kRaised))
                    return Claim::Raised;
                if (socket.state() != QLocalSocket::ConnectedState)
                    break;
                socket.waitForReadyRead(20);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            break;
        }
        QThread::msleep(100);
    }
    foundation::logMessage(QStringLiteral("another launch runs but does not answer"));
    return Claim::Unanswered;
}

void bringWindowsForward() {
    QWidget* keyWindow = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::ToolTip ||
            window->windowType() == Qt::Popup)
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        if (!keyWindow)
            keyWindow = window;
    }
    if (keyWindow)
        keyWindow->activateWindow();
    keepDialogInFront();
}

void keepDialogInFront() {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace velmora::shell
