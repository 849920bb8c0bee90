/*
 * Accepts HTTPS requests on a loopback port and writes replies as raw HTTP/1.1 bytes straight onto
 * the request's socket. handleRequest() records each request, then looks for an answer in a fixed
 * order: the queue scripted for its method and path, a published document, the record service, the
 * handler given to serve(), and at last a 404. Scripted and handler replies pass through give(),
 * which writes, closes or holds the connection. The sign-in helpers share stored state, so
 * scriptSignInStart(), the client's POST and signInCallback() must happen in that order.
 */
#include "FakeTarvexService.h"

#include "FakeRecordService.h"
#include "TestCertificateAuthority.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace tarvex {

namespace {

QByteArray methodText(QHttpServerRequest::Method method)
{
    // The enum key is in mixed case ("Get"), so it is put in capitals to match the spelling that
    // scripts use ("GET"). valueToKey() returns null for a value that names no single key.
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

void writeReply(QTcpSocket *socket, const FakeTarvexService::Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // The body size is only the default. A declared length replaces it without changing the bytes
    // written, which is how a reply can announce 10 bytes and carry 4.
    head +=
        "Content-Length: " + QByteArray::number(reply.declaredLength.value_or(reply.body.size())) +
        "\r\n\r\n";
    socket->write(head + reply.body);
}

} // namespace

std::optional<QByteArray> FakeTarvexService::Request::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

FakeTarvexService::Reply FakeTarvexService::Reply::json(int status, QByteArray body)
{
    return typed(status, "application/json", std::move(body));
}

FakeTarvexService::Reply FakeTarvexService::Reply::typed(int status, QByteArray contentType,
                                                         QByteArray body)
{
    Reply reply;
    reply.status = status;
    // A default QByteArray here leaves the header out altogether, as the 304 reply in
    // handleRequest() needs.
    if (!contentType.isEmpty())
        reply.headers.emplaceBack("Content-Type", contentType);
    reply.body = std::move(body);
    return reply;
}

FakeTarvexService::Reply FakeTarvexService::Reply::hold()
{
    Reply reply;
    reply.action = Action::hold;
    return reply;
}

FakeTarvexService::Reply FakeTarvexService::Reply::close()
{
    Reply reply;
    reply.action = Action::close;
    return reply;
}

FakeTarvexService::Reply
FakeTarvexService::Reply::computed(std::function<Reply(const Request &)> make)
{
    // Only `make` matters in this reply: handleRequest() replaces the whole object with what
    // `make` returns, so a delay or action has to be set on the returned reply.
    Reply reply;
    reply.make = std::move(make);
    return reply;
}

void FakeTarvexService::Held::answer(const Reply &reply) const
{
    // The QPointer turns null when the socket is destroyed, so finishing an exchange whose
    // connection has gone does nothing. Only the status, headers, body and declared length are
    // used; `make` and `delay` have no effect here.
    if (m_socket)
        writeReply(m_socket, reply);
}

void FakeTarvexService::Held::write(const QByteArray &bytes) const
{
    if (m_socket)
        m_socket->write(bytes);
}

void FakeTarvexService::Held::close() const
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

FakeTarvexService::FakeTarvexService(QObject *parent) : QAbstractHttpServer(parent)
{
    // The TLS configuration has to be in place before listen(), which creates the server socket.
    // Port 0 lets the system choose a free port, and a result of 0 means that listening failed.
    sslSetup(TestCertificateAuthority::shared().serverConfiguration());
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0) {
        std::fprintf(stderr, "FakeTarvexService: cannot listen on 127.0.0.1\n");
        std::abort();
    }
}

void FakeTarvexService::setRefusing(bool refusing)
{
    for (QTcpServer *server : servers()) {
        if (refusing) {
            // Closing the listener stops new connections only; m_port keeps the number so that the
            // same port can be opened again. When the refusal ends, a server that is already
            // listening is left alone, so a repeated call is harmless.
            server->close();
        } else if (!server->isListening() && !server->listen(QHostAddress::LocalHost, m_port)) {
            std::fprintf(stderr, "FakeTarvexService: cannot listen on port %u again\n",
                         unsigned(m_port));
            std::abort();
        }
    }
    if (refusing) {
        // Connections accepted earlier outlive their listener, and a client could go on using one
        // it had kept alive. They are aborted so that its next request must connect anew.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
    }
}

QString FakeTarvexService::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

QUrl FakeTarvexService::url(const QString &path) const
{
    return QUrl(origin() + path);
}

QString FakeTarvexService::signInPath(const QString &ending)
{
    return QStringLiteral("/api/v1/auth/desktop/") + ending;
}

void FakeTarvexService::script(const QByteArray &method, const QString &path, QList<Reply> replies)
{
    // operator[] creates the queue on first use, and += adds behind the replies still waiting, so
    // successive calls play out in call order.
    m_scripts[{method, path}] += std::move(replies);
}

void FakeTarvexService::script(const QByteArray &method, const QString &path, const Reply &reply)
{
    script(method, path, QList<Reply>{reply});
}

void FakeTarvexService::publish(const QString &path, QByteArray body, QByteArray etag)
{
    m_documents.insert(path, Document{std::move(body), std::move(etag)});
}

QList<FakeTarvexService::Request> FakeTarvexService::requests(const QByteArray &method,
                                                              const QString &path) const
{
    QList<Request> matching;
    // Both parts must match exactly, and the path is compared in its percent-encoded form, because
    // that is how handleRequest() records it.
    for (const Request &request : m_requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeTarvexService::scriptSignInStart(const QString &expiresAt)
{
    script("POST", signInPath(QStringLiteral("start")),
           Reply::computed([this, expiresAt](const Request &request) {
               // This runs when the POST arrives, not when it is scripted, so the state and
               // identifier belong to the latest request served. A body that is not a JSON object
               // gives an empty state and locale rather than an error.
               const QJsonObject input = QJsonDocument::fromJson(request.body).object();
               m_signInState = input.value(QLatin1String("state")).toString();
               m_signInRequestID = QUuid::createUuid().toString(QUuid::WithoutBraces);
               const QString page = origin() + u'/' +
                                    input.value(QLatin1String("locale")).toString() +
                                    QStringLiteral("/desktop-login?request=") + m_signInRequestID;
               const QJsonObject reply{{QStringLiteral("requestId"), m_signInRequestID},
                                       {QStringLiteral("authorizationUrl"), page},
                                       {QStringLiteral("expiresAt"), expiresAt}};
               return Reply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
           }));
}

QString FakeTarvexService::signInCallback(const QString &redirectURI)
{
    // 32 random bytes as unpadded URL-safe base64, the form of every one-time secret.
    QByteArray bytes(32, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    // 32 bytes are 256 bits, at 6 bits a character 43 characters once the single padding sign is
    // dropped. Each call replaces the code, so signInCode() matches only the latest callback.
    m_signInCode = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return redirectURI + QStringLiteral("?request=") + m_signInRequestID +
           QStringLiteral("&code=") + m_signInCode + QStringLiteral("&state=") + m_signInState;
}

bool FakeTarvexService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request recorded{methodText(request.method()), request.url().path(QUrl::FullyEncoded),
                     request.headers(), request.body()};
    // A reference, so that takeFirst() below uses up the stored reply. A path with no script gets
    // an empty queue here, which counts as nothing scripted.
    QList<Reply> &queue = m_scripts[{recorded.method, recorded.path}];
    const auto document = m_documents.constFind(recorded.path);
    const bool published = recorded.method == "GET" && document != m_documents.constEnd();
    // The tag is copied out before `recorded` is moved into the list; from then on the request is
    // read through m_requests.last().
    const std::optional<QByteArray> tag = recorded.header("If-None-Match");
    m_requests.append(std::move(recorded));
    if (queue.isEmpty() && published) {
        // A request without If-None-Match has no tag, which never equals the document's, so it
        // gets the full 200. With "v1" published, a tag of "v1" gets the 304 and "v0" the body.
        Reply reply =
            tag == document->etag ? Reply::typed(304, {}, {}) : Reply::json(200, document->body);
        reply.headers.emplaceBack("ETag", document->etag);
        writeReply(socket, reply);
        return true;
    }
    if (queue.isEmpty() && m_recordService &&
        m_requests.last().path.startsWith(FakeRecordService::recordsPath())) {
        const Request &received = m_requests.last();
        FakeRecordService::Request forwarded;
        forwarded.method = received.method;
        // Only the part after the records prefix is passed on: the prefix followed by "/7" becomes
        // "/7", and the prefix alone becomes an empty path.
        forwarded.path = received.path.mid(FakeRecordService::recordsPath().size());
        const QUrlQuery query(request.url());
        if (query.hasQueryItem(QStringLiteral("cursor")))
            forwarded.cursor = query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
        forwarded.ifMatch = received.header("If-Match");
        forwarded.idempotencyKey = received.header("Idempotency-Key");
        forwarded.body = received.body;
        const FakeRecordService::Response answer = m_recordService->handle(forwarded);
        writeReply(socket, Reply::json(answer.status, answer.body));
        return true;
    }
    std::optional<Reply> served;
    // The handler is asked only when the queue is empty, so `served` never takes precedence over a
    // scripted reply.
    if (queue.isEmpty() && m_handler)
        served = m_handler(m_requests.last());
    if (queue.isEmpty() && !served) {
        writeReply(socket, Reply::typed(404, "text/plain", "not scripted"));
        return true;
    }
    Reply reply = served ? *served : queue.takeFirst();
    // `make` is called once, on arrival and before any delay. The delay read next is therefore
    // that of the reply it built, and a further `make` inside that reply is not run.
    if (reply.make)
        reply = reply.make(m_requests.last());
    if (reply.delay > 0) {
        // The socket is the timer's context object: if it is destroyed before the delay is over,
        // the callback is dropped and give() never sees a dangling pointer.
        QTimer::singleShot(reply.delay, socket, [this, reply, socket] { give(reply, socket); });
        return true;
    }
    give(reply, socket);
    return true;
}

void FakeTarvexService::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeReply(socket, Reply::typed(404, "text/plain", "not scripted"));
}

void FakeTarvexService::give(const Reply &reply, QTcpSocket *socket)
{
    switch (reply.action) {
    case Reply::Action::hold:
        m_held.append(Held(socket));
        return;
    case Reply::Action::close:
        socket->disconnectFromHost();
        return;
    case Reply::Action::answer:
        writeReply(socket, reply);
        // With 10 bytes declared and 4 sent the client still waits for 6, so the socket is kept
        // for the test to send or cut off the rest. A declared length equal to or below the body
        // size leaves nothing to hold.
        if (reply.declaredLength && *reply.declaredLength > reply.body.size())
            m_held.append(Held(socket));
        return;
    }
}

} // namespace tarvex
