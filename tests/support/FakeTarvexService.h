#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarvex {

class FakeRecordService;

// The Tarvex service as the client's tests meet it: Qt HTTP Server over real TLS on 127.0.0.1,
// with a certificate from TestCertificateAuthority. Each test scripts the replies to the
// endpoints it uses, by method and path, in the order they are to be given; the service records
// every request it receives. A reply can be held open for the test to finish later, delayed,
// replaced by a closed connection, or written with any status, headers and body, so that
// oversized, mislabelled and malformed replies are as easy to give as good ones.
//
// Qt HTTP Server 6.4 hands each request to us with its socket, which is what lets a reply be held,
// trickled or cut off; the replies are therefore written here rather than by a responder.
// Everything runs on the thread that made it (the test's main thread).
class FakeTarvexService : public QAbstractHttpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        // The path as the client wrote it, without the query.
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (without regard to letter case), or none.
        std::optional<QByteArray> header(QByteArrayView name) const;
    };

    struct Reply
    {
        enum class Action { answer, hold, close };

        // An answer with the status, a Content-Type of "application/json" and the body.
        static Reply json(int status, QByteArray body);
        // An answer with the status and the body under `contentType`; no Content-Type header at
        // all when it is empty.
        static Reply typed(int status, QByteArray contentType, QByteArray body);
        // No answer: the request waits until the test finishes it through held().
        static Reply hold();
        // The reply that `make` builds from the request when it arrives.
        static Reply computed(std::function<Reply(const Request &)> make);
        // The connection is closed once the request has been read, without an answer.
        static Reply close();

        Action action = Action::answer;
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The Content-Length sent, when it is not the body's size: with a larger one the body is
        // written and the connection then stays open, held, as if the rest were still coming.
        std::optional<qint64> declaredLength;
        // Milliseconds of real time before the reply is given.
        int delay = 0;
        std::function<Reply(const Request &)> make;
    };

    // An exchange left open: a held request, or a reply that announced more than it sent.
    class Held
    {
    public:
        explicit Held(QTcpSocket *socket) : m_socket(socket) { }
        // Writes the reply (its action is ignored) on the open connection.
        void answer(const Reply &reply) const;
        // Writes raw bytes: the rest of a body, or anything else.
        void write(const QByteArray &bytes) const;
        void close() const;
        bool isOpen() const { return m_socket && m_socket->state() == QTcpSocket::ConnectedState; }

    private:
        QPointer<QTcpSocket> m_socket;
    };

    explicit FakeTarvexService(QObject *parent = nullptr);

    // "https://127.0.0.1:<port>", the origin that a client under test admits.
    QString origin() const;
    QUrl url(const QString &path) const;
    // The path of a sign-in endpoint: "/api/v1/auth/desktop/" and `ending`.
    static QString signInPath(const QString &ending);
    // The account's course directory.
    static QString coursesPath() { return QStringLiteral("/api/v1/courses"); }

    // The replies to the next requests with this method and path, queued after any still
    // scripted. A request that finds nothing scripted is answered 404 in plain text.
    void script(const QByteArray &method, const QString &path, QList<Reply> replies);
    void script(const QByteArray &method, const QString &path, const Reply &reply);

    // The service's side of a browser sign-in, for tests that play the browser. The next POST
    // "start" is answered with a fresh request, the service's sign-in page for it in the locale
    // the client asked for, and `expiresAt`; the state the client sent is kept for the callback.
    void scriptSignInStart(const QString &expiresAt);
    // The request identifier of the last sign-in started that way.
    QString signInRequestID() const { return m_signInRequestID; }
    // Where the sign-in page sends the browser once the user has signed in: `redirectURI` with
    // the request, a fresh one-time code and the state the client sent.
    QString signInCallback(const QString &redirectURI);
    // The code handed out by the last signInCallback().
    QString signInCode() const { return m_signInCode; }
    // A document that GET requests for `path` receive once nothing is scripted for them, as a
    // service with entity tags answers: 200 with the body (as JSON) and the "ETag" header, or a
    // bodiless 304 when the request's "If-None-Match" is exactly that tag. Publishing again
    // replaces the document, as a change at the service would.
    void publish(const QString &path, QByteArray body, QByteArray etag);
    // The record endpoints that nothing is scripted for are answered by `records`, which must
    // outlive the service's use of it; several clients then share one account's records.
    void serveRecords(FakeRecordService *records) { m_recordService = records; }

    // Answers every request that finds nothing scripted and no published document, as a service
    // with state of its own would; a request it returns none for is answered 404.
    void serve(std::function<std::optional<Reply>(const Request &)> handler)
    {
        m_handler = std::move(handler);
    }

    // While refusing, nothing listens on the service's port and every open connection is cut,
    // so a client's next request cannot connect, as when the network or the service is down.
    // The service listens on the same port again when the refusal ends.
    void setRefusing(bool refusing);

    QList<Request> requests() const { return m_requests; }
    // Requests received with this method and path.
    QList<Request> requests(const QByteArray &method, const QString &path) const;
    // Exchanges left open, oldest first.
    QList<Held> held() const { return m_held; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void give(const Reply &reply, QTcpSocket *socket);

    quint16 m_port = 0;
    struct Document
    {
        QByteArray body;
        QByteArray etag;
    };

    QHash<QPair<QByteArray, QString>, QList<Reply>> m_scripts;
    QHash<QString, Document> m_documents;
    std::function<std::optional<Reply>(const Request &)> m_handler;
    QList<Request> m_requests;
    QList<Held> m_held;
    QString m_signInRequestID;
    QString m_signInState;
    QString m_signInCode;
    FakeRecordService *m_recordService = nullptr;
};

} // namespace tarvex
