#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tarvex {

// One running application per user. The first process takes a lock file and listens on a local
// socket beside it in the user's runtime folder; a later launch finds the lock held, hands its
// request (a sign-in callback address, or just "show the window") to the first process over the
// socket and ends. Besides delivering the browser's sign-in callback, this keeps a second
// process from opening the record store while a lesson runs, whose start-up recovery would mark
// the running lesson interrupted.
//
// The lock, not the socket, decides who is first: the kernel drops the lock with a crashed
// process, so a socket file left behind by a crash is known to be stale and is replaced, and two
// launches at the same moment cannot both become first. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        // This process runs the application and listens for later launches.
        primary,
        // Another process runs it; forward() hands this launch's request over.
        secondary,
    };

    // What a later launch asks of the running application: none shows the main window.
    using Request = std::optional<QUrl>;

    // The longest request line accepted from a later launch.
    static constexpr qsizetype maximumRequestBytes = 8192;

    // `directory`: the folder of the lock and the socket, normally the user's runtime folder
    // (private to the user); it is made when missing.
    explicit SingleInstance(QString directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or finds it held. A folder where no lock can be made at all leaves the
    // application running alone rather than not at all.
    Role claim();

    // Whether `request` can travel as one line; a longer sign-in address cannot be handed
    // over, and the later launch says so instead of sending it.
    static bool fits(const Request &request);

    // Secondary only: sends `request` to the running application, then reports delivered().
    // A request that does not fit is not sent and is reported as not received.
    void forward(const Request &request);

    QString socketPath() const;
    QString lockPath() const;

    // The line a request travels as, and back; a line that is no request gives none.
    static QByteArray encode(const Request &request);
    static std::optional<Request> decode(const QByteArray &line);

signals:
    // Primary: a later launch asked for `request`.
    void requested(const tarvex::SingleInstance::Request &request);
    // Secondary: whether the running application received the request.
    void delivered(bool received);

private:
    void listen();
    void accept();
    void readRequest(QLocalSocket *socket);

    const QString m_directory;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QPointer<QLocalSocket> m_forwarding;
};

} // namespace tarvex
