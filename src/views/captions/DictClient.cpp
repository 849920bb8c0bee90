/*
 * Looks a word up on a dictionary server over TCP by sending one DEFINE and reading the answer
 * line by line. define() checks the word, builds an exchange, connects its socket and waits on the
 * exchange's latch. Socket signals and the deadline drive the exchange until the latch holds a
 * list or a failure; whichever outcome comes first settles it and drops the socket. The reading is
 * a state machine: banner, status, then header and text in turn for each definition.
 */
#include "views/captions/DictClient.h"

#include "support/async/AsyncScope.h"
#include "support/async/Clock.h"
#include "support/async/Latch.h"
#include "support/async/MainExecutor.h"
#include "views/captions/DictFailure.h"

#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>

#include <memory>

namespace tarvex {

namespace {

// One connection's reading of the server: the banner, then the answer to one DEFINE.
class DictExchange
{
public:
    DictExchange(const QString &word) : m_word(word) { }

    Latch<QList<DictDefinition>> result;
    // Signals are disconnected first because abort() can emit disconnected, which would lead back
    // into ended(). Deletion is deferred because the socket is often dropped from inside one of
    // its own signals.
    std::unique_ptr<QTcpSocket, void (*)(QTcpSocket *)> socket{nullptr, [](QTcpSocket *s) {
                                                                   s->disconnect();
                                                                   s->abort();
                                                                   s->deleteLater();
                                                               }};
    // The time-out; it ends with the exchange.
    AsyncScope deadline{mainExecutor()};

    // Data arrives in arbitrary pieces, so an unfinished line waits in m_buffer for its CR LF:
    // "220 o" followed by "k\r\n" is read as one line.
    void received()
    {
        const QByteArray data = socket->readAll();
        // The limit applies to the whole answer and not to what is buffered, so many short lines
        // reach it too.
        m_received += data.size();
        if (m_received > DictClient::maximumReplySize)
            return fail(DictFailure::Kind::replyTooLarge);
        m_buffer += data;
        qsizetype end;
        // readLine() may settle the result in the middle of the buffer; the lines after that are
        // left unread.
        while (!result.isResolved() && (end = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            if (line.contains('\n') || line.contains('\r'))
                return fail(DictFailure::Kind::malformedReply);
            // Each line is read as sent: a U+FEFF in front is a character of the line, which makes
            // it neither a status line nor the "." that ends a text.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless |
                                       QStringDecoder::Flag::ConvertInitialBom);
            const QString text = decoder.decode(line);
            if (decoder.hasError())
                return fail(DictFailure::Kind::malformedReply);
            readLine(text);
        }
    }

    void ended()
    {
        // The server closed before its answer was complete; before its greeting it never served.
        fail(m_state == State::banner ? DictFailure::Kind::unavailable
                                      : DictFailure::Kind::malformedReply);
    }

    void fail(DictFailure::Kind kind)
    {
        // A failure that comes after the result is settled changes nothing, so a late time-out or
        // disconnection cannot replace an answer.
        if (result.fail(std::make_exception_ptr(DictFailure(kind))))
            socket.reset();
    }

private:
    // status waits for the answer to DEFINE, header for the next 151 or the closing 250, and text
    // collects lines up to a lone dot.
    enum class State { banner, status, header, text, done };

    // Takes three ASCII digits, alone or followed by a space: "250 ok" gives 250, while "2500" and
    // "250-ok" give none.
    static std::optional<int> statusOf(const QString &line)
    {
        if (line.size() < 3 || (line.size() > 3 && line[3] != u' '))
            return std::nullopt;
        for (int i = 0; i < 3; ++i) {
            if (line[i] < u'0' || line[i] > u'9')
                return std::nullopt;
        }
        return line.left(3).toInt();
    }

    static bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }
    static bool isSeparator(QChar c) { return c == u' ' || c == u'\t'; }

    // The parameters of a status line as RFC 2229 writes them: separated by spaces or tabs, each
    // one atom (no quote, backslash, space or control character) or one string in double or
    // single quotes, where a backslash takes the next character as it is. An atom and a string
    // written together, or two strings, are not a parameter. No control character is taken.
    static std::optional<QStringList> parametersOf(QStringView rest)
    {
        QStringList parameters;
        qsizetype i = 0;
        while (true) {
            while (i < rest.size() && isSeparator(rest[i]))
                ++i;
            if (i == rest.size())
                return parameters;
            QString parameter;
            const QChar quote = rest[i];
            // The string ends at the same kind of quote that opened it, so an apostrophe within
            // double quotes is an ordinary character. An empty pair of quotes gives an empty
            // parameter, and a string still open at the end of the line is refused.
            if (quote == u'"' || quote == u'\'') {
                ++i;
                while (true) {
                    if (i == rest.size())
                        return std::nullopt;
                    QChar next = rest[i++];
                    if (next == quote)
                        break;
                    if (next == u'\\') {
                        if (i == rest.size())
                            return std::nullopt;
                        // The escaped character skips the test for the closing quote but not the
                        // one for control characters.
                        next = rest[i++];
                    }
                    if (isControl(next))
                        return std::nullopt;
                    parameter += next;
                }
                if (i < rest.size() && !isSeparator(rest[i]))
                    return std::nullopt;
            } else {
                while (i < rest.size() && !isSeparator(rest[i])) {
                    const QChar c = rest[i++];
                    if (isControl(c) || c == u'\\' || c == u'"' || c == u'\'')
                        return std::nullopt;
                    parameter += c;
                }
            }
            parameters.append(parameter);
        }
    }

    // A count as the protocol writes it: ASCII digits only, no sign, space or other form.
    static std::optional<int> countOf(const QString &text)
    {
        // Nine digits at most keep the value at or below 999999999, which fits an int.
        if (text.isEmpty() || text.size() > 9)
            return std::nullopt;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        return text.toInt();
    }

    void readLine(const QString &line)
    {
        switch (m_state) {
        case State::banner: {
            const std::optional<int> status = statusOf(line);
            // An empty optional equals no number, so a line without a status code falls through to
            // the last branch.
            if (status == 220) {
                m_state = State::status;
                socket->write(defineCommand());
            } else if (status && *status >= 400 && *status < 600) {
                fail(DictFailure::Kind::unavailable);
            } else {
                fail(DictFailure::Kind::malformedReply);
            }
            return;
        }
        case State::status: {
            const std::optional<int> status = statusOf(line);
            // 552 is the protocol's "no match": the look-up succeeds with an empty list.
            if (status == 552) {
                if (!m_definitions.isEmpty())
                    return fail(DictFailure::Kind::malformedReply);
                return finish();
            }
            if (status == 150 && m_expected < 0) {
                // Skips the code and its space: "150 2 definitions" gives "2" and "definitions",
                // so two are expected. A bare "150" leaves no parameters and is refused.
                const std::optional<QStringList> parameters =
                    parametersOf(QStringView(line).mid(4));
                const std::optional<int> count = parameters && !parameters->isEmpty()
                                                     ? countOf(parameters->first())
                                                     : std::nullopt;
                if (!count || *count < 1)
                    return fail(DictFailure::Kind::malformedReply);
                m_expected = *count;
                m_state = State::header;
                return;
            }
            if (status == 250 && m_expected >= 0 && m_definitions.size() == m_expected)
                return finish();
            return fail(DictFailure::Kind::malformedReply);
        }
        case State::header: {
            // A 250 ends the answer only when the announced number of definitions has arrived.
            // After one of two it goes on to the check below and fails, as does a 151 beyond the
            // count.
            if (statusOf(line) == 250 && m_definitions.size() == m_expected)
                return finish();
            const std::optional<QStringList> parameters = parametersOf(QStringView(line).mid(4));
            if (statusOf(line) != 151 || !parameters || parameters->size() != 3 ||
                m_definitions.size() >= m_expected)
                return fail(DictFailure::Kind::malformedReply);
            // The three parameters are the word, the database and its description; the word has to
            // be there but is not kept.
            m_current = DictDefinition{parameters->at(1), parameters->at(2), {}};
            m_lines.clear();
            m_state = State::text;
            return;
        }
        case State::text:
            // Only a line that is exactly one dot ends the text; ".." is a text line holding a
            // single dot.
            if (line == u".") {
                m_current.text = m_lines.join(u'\n');
                m_definitions.append(m_current);
                m_state = State::header;
            } else {
                // A text line that starts with a dot was sent with a second one.
                m_lines.append(line.startsWith(u'.') ? line.mid(1) : line);
            }
            return;
        case State::done:
            return;
        }
    }

    QByteArray defineCommand() const
    {
        QString quoted = m_word;
        // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
        // added for the quotes would be doubled as well. The word a"b is sent as "a\"b". The star
        // asks for the matches of all the server's databases.
        quoted.replace(u'\\', QStringLiteral("\\\\"));
        quoted.replace(u'"', QStringLiteral("\\\""));
        return "DEFINE * \"" + quoted.toUtf8() + "\"\r\n";
    }

    void finish()
    {
        m_state = State::done;
        result.resolve(m_definitions);
        socket.reset();
    }

    QString m_word;
    State m_state = State::banner;
    QByteArray m_buffer;
    qint64 m_received = 0;
    // -1 until a 150 line has announced the count, then at least 1.
    int m_expected = -1;
    DictDefinition m_current;
    QStringList m_lines;
    QList<DictDefinition> m_definitions;
};

} // namespace

DictClient::DictClient(DictServerAddress address, Clock &clock, QObject *parent)
    : QObject(parent), m_address(std::move(address)), m_clock(clock)
{ }

// The length limit counts UTF-16 units, so a character written as a surrogate pair takes two.
bool DictClient::isSendable(const QString &word)
{
    // A lone surrogate has no UTF-8 form: it would reach the server as another word.
    if (word.isEmpty() || word.size() > maximumWordLength || !QStringView(word).isValidUtf16())
        return false;
    // Control characters are refused because a CR or LF in the word would end the DEFINE line
    // early; the C1 range and the Unicode line and paragraph separators go with them.
    for (const QChar c : word) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

Task<QList<DictDefinition>> DictClient::define(QString word)
{
    if (!isSendable(word))
        throw DictFailure(DictFailure::Kind::invalidWord);

    auto exchange = std::make_shared<DictExchange>(word);
    exchange->socket.reset(new QTcpSocket);
    QTcpSocket *socket = exchange->socket.get();
    // The exchange owns the socket, so handlers holding it strongly would form a cycle. The locked
    // pointer keeps the exchange in place while a handler runs, even if settling the result lets
    // define() release its own reference.
    const std::weak_ptr<DictExchange> weak = exchange;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak] {
        if (const auto alive = weak.lock())
            alive->received();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [weak] {
        if (const auto alive = weak.lock())
            alive->ended();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
        if (const auto alive = weak.lock())
            alive->ended();
    });

    Clock &clock = m_clock;
    // One deadline covers connecting and the whole answer; data that arrives does not extend it.
    const double deadline = clock.now() + timeout;
    // A plain pointer, because the task belongs to the exchange's own scope; a shared one would
    // have the exchange keep itself alive until the time-out.
    DictExchange *reading = exchange.get();
    exchange->deadline.spawn([&clock, deadline, reading]() -> Task<void> {
        co_await clock.sleepUntil(deadline);
        reading->fail(DictFailure::Kind::timedOut);
    });
    // Connecting comes last, so that the handlers and the time-out are in place before the socket
    // can report anything.
    socket->connectToHost(m_address.host, m_address.port);

    // The exchange, and its time-out with it, ends when the answer has been taken.
    const Latch<QList<DictDefinition>> result = exchange->result;
    co_return co_await result.value();
}

} // namespace tarvex
