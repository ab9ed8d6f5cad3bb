/*
 * Keeps one window per data folder. An exclusive flock on a lock file inside the data folder
 * chooses the primary process. The primary then listens on a local socket named from a hash of the
 * folder's path, placed in a private runtime folder. A later start finds the lock held, sends its
 * arguments as one encoded frame, waits for the fixed acknowledgement and ends, retrying until its
 * deadline while the primary may still be setting up. The primary accepts a limited number of
 * connections, each with a timeout, and either emits the decoded arguments or rejects the peer.
 * The lock stays held until this object is destroyed.
 */
#include "program/single_instance.h"

#include "bridge/instance_message.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Lives in the data folder itself, so the lock is per data folder, and it is never deleted.
constexpr char kLockFileName[] = "window.lock";
constexpr int kRetryMs = 25;
// The acknowledgement's length without its terminating null.
constexpr qsizetype kAckSize = sizeof(instance_message::kAck) - 1;

// A real folder (not a link) of this user that nobody else may enter; one with looser rights
// is tightened when `tighten` allows it.
bool IsPrivateFolder(const QByteArray& path, bool tighten) {
    // lstat, so a link to a folder fails the S_ISDIR check.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
        return false;
    }
    // No group or other permission bits set.
    if ((info.st_mode & 077) == 0) {
        return true;
    }
    return tighten && ::chmod(path.constData(), 0700) == 0;
}

int MillisecondsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    // Never negative: Qt's waitFor calls treat -1 as waiting forever, so a passed deadline gives 0
    // instead.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance() {
    // The server's and its sockets' signals, emitted while they close and are deleted, reach none
    // of this object's handlers.
    if (m_server != nullptr) {
        // Closing removes the socket file; its connections go with the server.
        disconnect(m_server, nullptr, this, nullptr);
        for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>()) {
            disconnect(socket, nullptr, this, nullptr);
        }
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

QString CSingleInstance::ServerName(const QString& appDataFolder) {
    const QFileInfo info(appDataFolder);
    // Resolving links lets two spellings of one folder share a socket. A folder that does not
    // exist yet has no canonical path and falls back to its cleaned absolute path. The name ends
    // in 16 hex digits, the first 8 bytes of the SHA-256 of that path.
    QString path = info.canonicalFilePath();
    if (path.isEmpty()) {
        path = QDir::cleanPath(info.absoluteFilePath());
    }
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(kApplicationId) + u'-' + QString::fromLatin1(hash.left(8).toHex());
}

QString CSingleInstance::SocketFolder() {
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // "/run/user/1000/" becomes "/run/user/1000". A runtime folder that is not already private is
    // passed over rather than tightened.
    while (runtime.size() > 1 && runtime.endsWith('/')) {
        runtime.chop(1);
    }
    if (runtime.startsWith('/') && IsPrivateFolder(runtime, false)) {
        return QString::fromLocal8Bit(runtime);
    }
    const QString folder = QDir::tempPath() + QLatin1Char('/') +
                           QString::fromLatin1(kApplicationId) + u'-' + QString::number(::getuid());
    const QByteArray local = QFile::encodeName(folder);
    ::mkdir(local.constData(), 0700);
    // Empty when the entry is a link, another user's or not a folder, or when its rights cannot be
    // narrowed to 0700.
    return IsPrivateFolder(local, true) ? folder : QString();
}

CSingleInstance::Role CSingleInstance::Start(const QString& appDataFolder,
                                             const QStringList& arguments, milliseconds deadline) {
    m_problem.clear();
    const QString folder = SocketFolder();
    if (folder.isEmpty()) {
        m_problem = QStringLiteral("no private folder for the instance socket");
        return Role::kAlone;
    }
    m_socketPath = folder + u'/' + ServerName(appDataFolder);
    // Qt binds in a temporary folder beside the path (6 more characters and "/s") and renames.
    if (QFile::encodeName(m_socketPath).size() + 8 >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        m_problem = QStringLiteral("instance socket path too long: ") + m_socketPath;
        return Role::kAlone;
    }
    QByteArray frame = instance_message::Encode(arguments);
    if (frame.isEmpty()) {
        // Too much to hand over: the running window still comes forward.
        frame = instance_message::Encode({});
    }
    const Clock::time_point end = Clock::now() + deadline;
    // Each pass tries the lock again, since the holder may have exited and released it.
    for (;;) {
        switch (TakeLock(appDataFolder)) {
        case Lock::kTaken:
            Listen(); // without a server the window runs all the same, unguarded
            return Role::kPrimary;
        case Lock::kFailed:
            return Role::kAlone;
        case Lock::kHeld:
            break;
        }
        // The lock's holder may still be on its way to listening.
        if (HandOver(frame, end)) {
            return Role::kHandedOver;
        }
        if (Clock::now() >= end) {
            // Keeps the last connection or acknowledgement error after the prefix.
            m_problem = QStringLiteral("the running instance did not answer: ") + m_problem;
            return Role::kAlone;
        }
        QThread::msleep(kRetryMs);
    }
}

CSingleInstance::Lock CSingleInstance::TakeLock(const QString& appDataFolder) {
    const QByteArray path = QFile::encodeName(appDataFolder + u'/' + QLatin1String(kLockFileName));
    // O_NOFOLLOW refuses a link placed at the lock's name; the file is created 0600 if missing.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_problem = QStringLiteral("cannot open the instance lock: ") +
                    QString::fromLocal8Bit(std::strerror(errno));
        return Lock::kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Kept open, and with it the lock, for the object's lifetime.
        m_lockFd = fd;
        return Lock::kTaken;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        return Lock::kHeld;
    }
    m_problem = QStringLiteral("cannot take the instance lock: ") +
                QString::fromLocal8Bit(std::strerror(error));
    return Lock::kFailed;
}

bool CSingleInstance::Listen() {
    // Only the lock's holder gets here: a socket left at the path is a crashed one's.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    // Restricts the socket file to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxConnections);
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::Accept);
    if (!m_server->listen(m_socketPath)) {
        m_problem =
            QStringLiteral("cannot listen on the instance socket: ") + m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

bool CSingleInstance::HandOver(const QByteArray& frame, Clock::time_point end) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // Capped at one second, so a holder that is not listening yet sends control back to the lock
    // loop.
    if (!socket.waitForConnected(std::min(MillisecondsLeft(end), 1000))) {
        m_problem = socket.errorString();
        return false;
    }
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(MillisecondsLeft(end))) {
            m_problem = socket.errorString();
            return false;
        }
    }
    QByteArray answer;
    // Reads exactly the acknowledgement's length in as many pieces as arrive; any other bytes mean
    // a failed hand-over.
    while (answer.size() < kAckSize) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(MillisecondsLeft(end))) {
            m_problem = QStringLiteral("no acknowledgement: ") + socket.errorString();
            return false;
        }
        answer += socket.read(kAckSize - answer.size());
    }
    return answer == QByteArrayView(instance_message::kAck, kAckSize);
}

void CSingleInstance::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Surplus peers are cut off at once and counted nowhere.
        if (m_connections >= kMaxConnections) {
            emit messageRejected(QStringLiteral("too many connections at once"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        // The count falls when the socket is deleted, whichever path deletes it.
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        // Qt reads no more from the peer than one frame and a byte past it.
        socket->setReadBufferSize(instance_message::kMaxFrame + 1);
        // A child of the socket, so it goes with the socket.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this,
                [this, socket] { Reject(socket, QStringLiteral("message timed out")); });
        timer->start(kReadTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Reject(socket, QStringLiteral("connection closed before the message ended"));
        });
        // Data may already be buffered before readyRead is connected.
        Read(socket);
    }
}

void CSingleInstance::Read(QLocalSocket* socket) {
    // peek leaves the bytes in the buffer, so each later readyRead decodes the whole frame
    // received so far. One byte past kMaxFrame lets Decode see an oversized frame.
    const QByteArray received = socket->peek(instance_message::kMaxFrame + 1);
    const instance_message::Decoded decoded = instance_message::Decode(received);
    switch (decoded.status) {
    case instance_message::Status::kIncomplete:
        return;
    case instance_message::Status::kInvalid:
        Reject(socket, decoded.problem);
        return;
    case instance_message::Status::kComplete:
        break;
    }
    // Removes the timeout, readyRead and disconnected handlers along with the count handler, which
    // is connected again on the next line.
    disconnect(socket, nullptr, this, nullptr);
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    for (QTimer* timer : socket->findChildren<QTimer*>()) {
        timer->stop();
    }
    socket->readAll();
    socket->write(instance_message::kAck, kAckSize);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    // A socket already unconnected emits no disconnected signal, so it is deleted here instead.
    if (socket->state() == QLocalSocket::UnconnectedState) {
        socket->deleteLater();
    }
    // Emitted last, after the peer is acknowledged and the socket is cleaned up.
    emit argumentsReceived(decoded.arguments);
}

void CSingleInstance::Reject(QLocalSocket* socket, const QString& problem) {
    // Dropping every handler first stops the abort's disconnected signal from calling Reject a
    // second time.
    disconnect(socket, nullptr, this, nullptr);
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    emit messageRejected(problem);
    socket->abort();
    socket->deleteLater();
}
