#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// One window per data folder. The first start takes a lock file in the application data
// folder and listens on a local socket; a later start finds the lock held, hands its arguments
// to the running one over the socket (app/instance_message) and ends.
//
// The socket is named after the application id and a hash of the application data folder's
// absolute path, so that each data folder ($PARVEX_HOME) has an instance of its own, and lies
// in a folder only the user can enter: $XDG_RUNTIME_DIR when it is such a folder, else
// <temp>/org.parvex.Parvex-<uid>, made private. The lock, not the socket, decides who runs:
// the kernel drops it with a crashed process, whose stale socket the next first start removes.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kApplicationId = "org.parvex.Parvex";
    // A connection must deliver its whole message within this time.
    static constexpr std::chrono::milliseconds kReadTimeout{2000};
    // Connections read at once; more are closed unread.
    static constexpr int kMaxConnections = 8;

    enum class Role {
        kPrimary,    // this process runs the window and listens
        kHandedOver, // the running process took the arguments: end this one
        kAlone,      // no answer, or no private place for the socket: run without a guard
    };

    explicit CSingleInstance(QObject* parent = nullptr);
    ~CSingleInstance() override; // stops listening, removes the socket, drops the lock

    // "org.parvex.Parvex-" and 16 hex digits of the SHA-256 of the folder's absolute path.
    static QString ServerName(const QString& appDataFolder);
    // The folder for the socket, made private when it is ours; empty when no such folder can
    // be had.
    static QString SocketFolder();

    // Takes the part of this process for the data folder `appDataFolder`: the first start
    // listens; a later one hands `arguments` over, trying for up to `deadline` while the first
    // one is still starting.
    Role Start(const QString& appDataFolder, const QStringList& arguments,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));

    // The socket's full path (once Start has found its folder).
    QString SocketPath() const { return m_socketPath; }
    // Why the last Start ran alone or a hand-over failed, for the log.
    QString Problem() const { return m_problem; }

signals:
    // A second start handed these over (valid UTF-8, at most instance_message's limits).
    void argumentsReceived(const QStringList& arguments);
    // A connection was dropped: `problem` says why (never what was received).
    void messageRejected(const QString& problem);

private:
    enum class Lock { kTaken, kHeld, kFailed };
    Lock TakeLock(const QString& appDataFolder);
    bool Listen();
    bool HandOver(const QByteArray& frame, std::chrono::steady_clock::time_point end);
    void Accept();
    void Read(QLocalSocket* socket);
    void Reject(QLocalSocket* socket, const QString& problem);

    int m_lockFd = -1;
    QString m_socketPath;
    QString m_problem;
    QLocalServer* m_server = nullptr;
    int m_connections = 0;
};
