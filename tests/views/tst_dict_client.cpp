// ctest-labels: dict
#include "support/JobResult.h"
#include "support/async/ManualClock.h"
#include "views/captions/DictClient.h"
#include "views/captions/DictFailure.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::DictFailure::Kind)

namespace {

// A dictionary server that greets and answers the first command as scripted, recording what it
// received; it closes the connection after the answer when told to.
class ScriptedDictServer : public QObject
{
    Q_OBJECT
public:
    ScriptedDictServer(QByteArray greeting, QByteArray answer, bool closeAfter)
        : m_greeting(std::move(greeting)), m_answer(std::move(answer)), m_closeAfter(closeAfter)
    {
        // No port is given, so the system picks a free one. Listening starts in the constructor,
        // which makes address() valid as soon as the server exists.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            ++connections;
            // The greeting goes out on connecting, before any command, because in this protocol
            // the server speaks first.
            socket->write(m_greeting);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // TCP may deliver a command in pieces, so the bytes are gathered until a line end
                // is among them.
                received += socket->readAll();
                // One answer is given per server, not per connection. Whatever comes later is
                // still recorded in received, but gets no reply.
                if (!received.contains("\r\n") || m_answered)
                    return;
                m_answered = true;
                socket->write(m_answer);
                // disconnectFromHost sends what is still waiting to be written before it closes,
                // so the client gets the whole answer and then the end of the stream.
                if (m_closeAfter)
                    socket->disconnectFromHost();
            });
        });
    }

    DictServerAddress address() const
    {
        return DictServerAddress{QStringLiteral("127.0.0.1"), m_server.serverPort()};
    }

    QByteArray received;
    // Lets a test show that a word was refused before any connection was made.
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_greeting;
    QByteArray m_answer;
    bool m_closeAfter;
    bool m_answered = false;
};

// The ordinary greeting. In misbehavingServer the fetched column of the same name hides it, so
// each row there chooses its own.
const QByteArray greeting = "220 test dictd <auth> <1@test>\r\n";

DictServerAddress realServer()
{
    const std::optional<DictServerAddress> address =
        DictServerAddress::parse(QString::fromLocal8Bit(qgetenv("TARVEX_TEST_DICT_ADDRESS")));
    // value_or covers an address that does not parse; initTestCase has already stopped the run
    // when the variable is empty.
    return address.value_or(DictServerAddress{QStringLiteral("127.0.0.1"), 1});
}

// Starts the look-up and returns without waiting. Most callers wrap the handle in finished();
// silentServerTimesOut keeps it pending to move the clock meanwhile.
JobHandle<QList<DictDefinition>> lookUp(DictClient &client, const QString &word)
{
    // The word is copied, because callers pass temporaries and the job goes on after this function
    // returns. The client is held by reference and has to outlive the job.
    auto define = [&client, word]() -> Task<QList<DictDefinition>> {
        co_return co_await client.define(word);
    };
    return spawn(mainExecutor(), define);
}

// Turns a job's outcome into a value that can be compared: the kind of a DictFailure, or nothing
// when the job succeeded. Any other exception passes through and fails the test.
std::optional<DictFailure::Kind> failureOf(const JobHandle<QList<DictDefinition>> &job)
{
    try {
        jobResult(job);
    } catch (const DictFailure &failure) {
        return failure.kind();
    }
    return std::nullopt;
}

} // namespace

// The dictionary client against a real dictd with WordNet and against servers that misbehave.
class DictClientTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wordWithDefinitions();
    void wordWithoutDefinitions();
    void serverDown();
    void misbehavingServer_data();
    void misbehavingServer();
    void readsParametersAsTheProtocolWritesThem_data();
    void readsParametersAsTheProtocolWritesThem();
    void silentServerTimesOut();
    void wordIsSentQuotedAsOneWord();
    void unsendableWordsAreRefusedBeforeConnecting_data();
    void unsendableWordsAreRefusedBeforeConnecting();
    void addressParsing_data();
    void addressParsing();

private:
    // Time moves only when a test advances it, which silentServerTimesOut alone does, so a slow
    // machine cannot push the other look-ups into the timeout.
    ManualClock m_clock;
};

void DictClientTest::initTestCase()
{
    // When initTestCase fails, Qt Test runs none of the other test functions, so the scripted ones
    // need the variable too.
    QVERIFY2(!qEnvironmentVariableIsEmpty("TARVEX_TEST_DICT_ADDRESS"),
             "needs the dictd that scripts/ci-services starts (TARVEX_TEST_DICT_ADDRESS)");
}

void DictClientTest::wordWithDefinitions()
{
    DictClient client(realServer(), m_clock);
    const QList<DictDefinition> definitions =
        jobResult(finished(lookUp(client, QStringLiteral("serendipity"))));
    // The client asks all databases, so a single result also depends on the test server having
    // this word in WordNet alone.
    QCOMPARE(definitions.size(), 1);
    QCOMPARE(definitions[0].database, QStringLiteral("wn"));
    QVERIFY(definitions[0].databaseDescription.contains(QStringLiteral("WordNet")));
    QVERIFY(definitions[0].text.contains(
        QStringLiteral("good luck in making unexpected and fortunate discoveries")));
}

void DictClientTest::wordWithoutDefinitions()
{
    DictClient client(realServer(), m_clock);
    // A word that is not found is an ordinary result, an empty list, and not a failure.
    QVERIFY(jobResult(finished(lookUp(client, QStringLiteral("qzxqzxnotaword")))).isEmpty());
    // Quotes and backslashes in a word stay inside the word.
    QVERIFY(jobResult(finished(lookUp(client, QStringLiteral("a\"b\\c")))).isEmpty());
}

void DictClientTest::serverDown()
{
    quint16 port = 0;
    {
        // Borrows a free port from the system and gives it up at the end of the block, so that
        // nothing listens there when the client connects. The number is read while the server is
        // open, as serverPort() is 0 afterwards.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    DictClient client(DictServerAddress{QStringLiteral("127.0.0.1"), port}, m_clock);
    QCOMPARE(failureOf(finished(lookUp(client, QStringLiteral("cat")))),
             DictFailure::Kind::unavailable);
}

void DictClientTest::misbehavingServer_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<std::optional<DictFailure::Kind>>("failure");
    // The one definition's text as read.
    QTest::addColumn<QString>("text");

    // Lines are joined with a line feed and none is added at the end. The second line begins with
    // one dot, because the server's "..n" loses the dot added for sending.
    const QString feline = QStringLiteral("cat\n.n 1: a feline");
    const QByteArray head = "150 1 definitions retrieved\r\n151 \"cat\" wn \"WordNet\"\r\n";
    QTest::newRow("well formed, dot-stuffed")
        << greeting << head + "cat\r\n..n 1: a feline\r\n.\r\n250 ok\r\n"
        << false << std::optional<DictFailure::Kind>() << feline;
    // The server closes here, so the client meets the end of the stream in the middle of a text.
    // Left open, the connection would keep it waiting.
    QTest::newRow("cut off in the text")
        << greeting << head + "cat\r\n    n 1: feline mammal" << true
        << std::optional(DictFailure::Kind::malformedReply) << QString();
    // The definition itself is complete, yet the reply is not: without the closing 250 status
    // nothing of it is returned.
    QTest::newRow("cut off before the final status")
        << greeting << head + "cat\r\n.\r\n"
        << true << std::optional(DictFailure::Kind::malformedReply) << QString();
    // 300 lines of 1002 bytes are 300,600 bytes, with no dot to end the text and no close. The
    // size alone has to stop the reading.
    QTest::newRow("oversized") << greeting
                               << head + QByteArray("x").repeated(1000).append("\r\n").repeated(300)
                               << false << std::optional(DictFailure::Kind::replyTooLarge)
                               << QString();
    // Lines end with a carriage return and a line feed together; a line feed alone inside a line
    // makes the reply malformed.
    QTest::newRow("bare line feed")
        << greeting << head + "cat\nmore\r\n.\r\n250 ok\r\n"
        << false << std::optional(DictFailure::Kind::malformedReply) << QString();
    // Two definitions are announced and the final status comes after one, so the count is checked
    // against what arrived.
    QTest::newRow("fewer definitions than promised")
        << greeting
        << QByteArray("150 2 definitions retrieved\r\n151 \"cat\" wn \"WordNet\"\r\ncat\r\n.\r\n"
                      "250 ok\r\n")
        << false << std::optional(DictFailure::Kind::malformedReply) << QString();
    // The byte E9 starts a three-byte sequence in UTF-8, and the carriage return after it cannot
    // continue one.
    QTest::newRow("not UTF-8") << greeting << head + "caf\xe9\r\n.\r\n250 ok\r\n"
                               << false << std::optional(DictFailure::Kind::malformedReply)
                               << QString();
    QTest::newRow("unknown status")
        << greeting << QByteArray("999 what\r\n") << false
        << std::optional(DictFailure::Kind::malformedReply) << QString();
    // The look-up already fails on the greeting, so the answer is left empty.
    QTest::newRow("not a dictionary server")
        << QByteArray("HTTP/1.1 400 Bad Request\r\n") << QByteArray() << false
        << std::optional(DictFailure::Kind::malformedReply) << QString();
    // A count is digits only.
    const QByteArray rest =
        "151 \"cat\" wn \"WordNet\"\r\ncat\r\n..n 1: a feline\r\n.\r\n250 ok\r\n";
    // A quoted parameter means the same as a bare one, so "1" in quotes is still a count of one.
    QTest::newRow("a count in quotes") << greeting << "150 \"1\" definitions retrieved\r\n" + rest
                                       << false << std::optional<DictFailure::Kind>() << feline;
    // Number parsers often accept a sign, a leading space or an exponent. This row and the next
    // two hold that the count is checked for plain digits first.
    QTest::newRow("a count with a sign")
        << greeting << "150 +1 definitions retrieved\r\n" + rest << false
        << std::optional(DictFailure::Kind::malformedReply) << QString();
    QTest::newRow("a count with a space in front")
        << greeting << "150 \" 1\" definitions retrieved\r\n" + rest << false
        << std::optional(DictFailure::Kind::malformedReply) << QString();
    QTest::newRow("a count in another form")
        << greeting << "150 1e0 definitions retrieved\r\n" + rest << false
        << std::optional(DictFailure::Kind::malformedReply) << QString();
    // Status 530 is a proper reply from a dictionary server that declines to serve, so the failure
    // is unavailable and not malformedReply.
    QTest::newRow("server refuses service")
        << QByteArray("530 access denied\r\n") << QByteArray() << false
        << std::optional(DictFailure::Kind::unavailable) << QString();

    // A line is read as the server sent it: a status line starts with its digits, "." alone ends
    // a text, and a text keeps every character it holds, a U+FEFF anywhere included.
    const QByteArray bom = "\xEF\xBB\xBF";
    // The reply is kept in pieces from here on, so that the U+FEFF bytes can be put in front of
    // any one of its lines.
    const QByteArray count = "150 1 definitions retrieved\r\n";
    const QByteArray header = "151 \"cat\" wn \"WordNet\"\r\n";
    const QByteArray end = ".\r\n250 ok\r\n";
    const auto malformed = std::optional(DictFailure::Kind::malformedReply);
    // Empty on purpose: the rows that use it expect the reply to be read without a failure.
    const std::optional<DictFailure::Kind> read;
    QTest::newRow("a dot-stuffed line")
        << greeting << count + header + "..x\r\n" + end << false << read << QStringLiteral(".x");
    // Many decoders drop a leading U+FEFF silently, and then this greeting would look correct.
    QTest::newRow("U+FEFF before the greeting")
        << bom + greeting << QByteArray() << false << malformed << QString();
    QTest::newRow("U+FEFF before the count")
        << greeting << bom + count + header + "cat\r\n" + end << false << malformed << QString();
    QTest::newRow("U+FEFF before a definition header")
        << greeting << count + bom + header + "cat\r\n" + end << false << malformed << QString();
    QTest::newRow("U+FEFF before the final status")
        << greeting << count + header + "cat\r\n.\r\n" + bom + "250 ok\r\n"
        << false << malformed << QString();
    // Without the extra bytes this would be an empty result, so ignoring them would turn a
    // malformed reply into "no such word".
    QTest::newRow("U+FEFF before no match") << greeting << bom + "552 no match\r\n"
                                            << false << malformed << QString();
    // The dot is not alone on its line, so the text does not end there. It runs on through "more"
    // to the real closing dot.
    QTest::newRow("U+FEFF before the dot ending a text")
        << greeting << count + header + "cat\r\n" + bom + ".\r\nmore\r\n" + end << false << read
        << QStringLiteral("cat\n\uFEFF.\nmore");
    QTest::newRow("U+FEFF in a text")
        << greeting << count + header + bom + "cat\r\nfe" + bom + "line\r\n" + end << false << read
        << QStringLiteral("\uFEFFcat\nfe\uFEFFline");
}

void DictClientTest::misbehavingServer()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, answer);
    QFETCH(bool, closeAfter);
    QFETCH(std::optional<DictFailure::Kind>, failure);
    QFETCH(QString, text);

    ScriptedDictServer server(greeting, answer, closeAfter);
    DictClient client(server.address(), m_clock);
    const auto job = finished(lookUp(client, QStringLiteral("cat")));
    // Works in both directions: a row without a failure also fails here when the look-up throws.
    QCOMPARE(failureOf(job), failure);
    if (!failure) {
        const QList<DictDefinition> list = jobResult(job);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].text, text);
    }
}

// Each row is the definition header a server sends; the database and its description as read, or
// no description when the reply is malformed.
void DictClientTest::readsParametersAsTheProtocolWritesThem_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("description");

    // A null string marks a reply that has to be refused, which is different from an empty
    // description.
    const QString malformed;
    QTest::newRow("double quotes") << QByteArray(R"(151 "cat" wn "WordNet")") << "wn"
                                   << "WordNet";
    QTest::newRow("an escaped double quote") << QByteArray(R"(151 "cat" wn "desc \" more")") << "wn"
                                             << "desc \" more";
    // In the raw literal the server sends two backslashes, and the description as read holds one.
    QTest::newRow("an escaped backslash") << QByteArray(R"(151 "cat" wn "a\\b")") << "wn"
                                          << "a\\b";
    QTest::newRow("single quotes") << QByteArray(R"(151 'cat' wn 'single quoted')") << "wn"
                                   << "single quoted";
    QTest::newRow("a double quote in single quotes")
        << QByteArray(R"(151 "cat" wn 'say "hi"')") << "wn"
        << "say \"hi\"";
    // Tabs separate parameters just as spaces do, several in a row count as one gap, and one at
    // the end of the line is ignored.
    QTest::newRow("tabs and runs of spaces")
        << QByteArray("151 \"cat\"\twn \t  \"WordNet\"\t") << "wn"
        << "WordNet";
    QTest::newRow("an atom holding a digit and a dot")
        << QByteArray(R"(151 "cat" wn2.0 "x")") << "wn2.0"
        << "x";
    // An empty description is valid. It is empty but not null, so the test does not take it for
    // the malformed mark.
    QTest::newRow("an empty string") << QByteArray(R"(151 "cat" wn "")") << "wn"
                                     << "";
    // A parameter is one atom or one string, never several written together.
    QTest::newRow("an atom written next to a string")
        << QByteArray(R"(151 "cat" w"n" "Word"Net)") << "wn" << malformed;
    QTest::newRow("an atom after an empty string")
        << QByteArray(R"(151 "cat" wn ''!7text)") << "wn" << malformed;
    QTest::newRow("an atom after a string")
        << QByteArray(R"(151 "cat" wn "de"sc)") << "wn" << malformed;
    QTest::newRow("a string after an atom")
        << QByteArray(R"(151 "cat" wn a"b")") << "wn" << malformed;
    QTest::newRow("two strings together")
        << QByteArray(R"(151 "cat" wn "a"'b')") << "wn" << malformed;
    QTest::newRow("an unclosed string")
        << QByteArray(R"(151 "cat" wn "WordNet)") << "wn" << malformed;
    // The last backslash has nothing left to escape, and the string is never closed.
    QTest::newRow("a backslash ending the line")
        << QByteArray(R"(151 "cat" wn "WordNet\)") << "wn" << malformed;
    // The literal is raw, so the atom holds a backslash and the letter n, not a line break.
    QTest::newRow("a backslash in an atom")
        << QByteArray(R"(151 "cat" w\n "WordNet")") << "wn" << malformed;
    QTest::newRow("a control character in a string")
        << QByteArray("151 \"cat\" wn \"Word\x01Net\"") << "wn" << malformed;
    // Exactly three parameters follow the 151: the word, the database and its description.
    QTest::newRow("one parameter too many")
        << QByteArray(R"(151 "cat" wn "WordNet" more)") << "wn" << malformed;
    QTest::newRow("one parameter too few") << QByteArray(R"(151 "cat" wn)") << "wn" << malformed;
}

void DictClientTest::readsParametersAsTheProtocolWritesThem()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, database);
    QFETCH(QString, description);

    // The header column has no line end of its own; it is added here, together with a well-formed
    // rest, so that the header alone decides the outcome.
    ScriptedDictServer server(
        greeting, "150 1 definitions retrieved\r\n" + header + "\r\ncat\r\n.\r\n250 ok\r\n", false);
    DictClient client(server.address(), m_clock);
    const auto job = finished(lookUp(client, QStringLiteral("cat")));
    // isNull and not isEmpty, or the row with the empty description would be expected to fail. The
    // database column is not looked at for malformed rows.
    if (description.isNull()) {
        QCOMPARE(failureOf(job), DictFailure::Kind::malformedReply);
        return;
    }
    const QList<DictDefinition> list = jobResult(job);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].database, database);
    QCOMPARE(list[0].databaseDescription, description);
}

void DictClientTest::silentServerTimesOut()
{
    ScriptedDictServer server(greeting, QByteArray(), false);
    DictClient client(server.address(), m_clock);
    const auto job = lookUp(client, QStringLiteral("cat"));
    // The command has to have arrived before the clock moves, so that the client is waiting for
    // the answer. The 20000 ms are real time and just an upper limit.
    QVERIFY(QTest::qWaitFor([&] { return server.received.contains("\r\n"); }, 20000));
    drainMainExecutor();
    // Stops 0.1 short of the limit to show that the look-up does not give up early; the second
    // advance makes up the rest.
    m_clock.advance(DictClient::timeout - 0.1);
    drainMainExecutor();
    QVERIFY(!job.isFinished());
    m_clock.advance(0.1);
    QCOMPARE(failureOf(job), DictFailure::Kind::timedOut);
}

void DictClientTest::wordIsSentQuotedAsOneWord()
{
    ScriptedDictServer server(greeting, "552 no match\r\n", false);
    DictClient client(server.address(), m_clock);
    QVERIFY(jobResult(finished(lookUp(client, QStringLiteral("say \"hi\" \\ ok")))).isEmpty());
    // Each quote and backslash in the word gets a backslash in front, and the whole is one quoted
    // string. The comparison covers all bytes received so far, so nothing was sent ahead of
    // DEFINE.
    QCOMPARE(server.received, QByteArray("DEFINE * \"say \\\"hi\\\" \\\\ ok\"\r\n"));
}

void DictClientTest::unsendableWordsAreRefusedBeforeConnecting_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("empty") << QString();
    // Sent as it is, the part after the line break would reach the server as a command of its own.
    QTest::newRow("command after a line break") << QStringLiteral("cat\r\nSHOW DB");
    QTest::newRow("line feed") << QStringLiteral("cat\nQUIT");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b");
    // U+2028 is a line separator but not a control character, so a test for control characters
    // alone would let it through.
    QTest::newRow("line separator") << QStringLiteral("a\u2028b");
    // One character over the limit, the shortest word that is too long.
    QTest::newRow("too long") << QString(DictClient::maximumWordLength + 1, u'a');
    // Half of a surrogate pair has no UTF-8 form. Qt would put a replacement character in its
    // place, and a different word would be looked up.
    QTest::newRow("lone surrogate") << QStringLiteral("ca") + QChar(0xD800) + QChar(u't');
}

void DictClientTest::unsendableWordsAreRefusedBeforeConnecting()
{
    QFETCH(QString, word);
    ScriptedDictServer server(greeting, "552 no match\r\n", false);
    DictClient client(server.address(), m_clock);
    // The server is ready to answer "no match", so a word that did get sent would give an empty
    // list here and not invalidWord.
    QCOMPARE(failureOf(finished(lookUp(client, word))), DictFailure::Kind::invalidWord);
    QCOMPARE(server.connections, 0);
}

void DictClientTest::addressParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<DictServerAddress>>("address");
    QTest::newRow("host and port")
        << QStringLiteral("localhost:2628") << std::optional(DictServerAddress{"localhost", 2628});
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1:40000")
                          << std::optional(DictServerAddress{"127.0.0.1", 40000});
    // The port has to be written out; no default is filled in.
    QTest::newRow("no port") << QStringLiteral("localhost") << std::optional<DictServerAddress>();
    QTest::newRow("port 0") << QStringLiteral("localhost:0") << std::optional<DictServerAddress>();
    // The largest port is 65535. Cut down to 16 bits, 65536 would turn into 0.
    QTest::newRow("port too big") << QStringLiteral("localhost:65536")
                                  << std::optional<DictServerAddress>();
    QTest::newRow("scheme") << QStringLiteral("dict://localhost:2628")
                            << std::optional<DictServerAddress>();
}

void DictClientTest::addressParsing()
{
    QFETCH(QString, text);
    QFETCH(std::optional<DictServerAddress>, address);
    // Compares the optionals as a whole, so a refused address has to give no value at all, not an
    // empty host or port 0.
    QCOMPARE(DictServerAddress::parse(text), address);
}

// Sockets and the event loop need no display, so a core application is enough here.
QTEST_GUILESS_MAIN(DictClientTest)
#include "tst_dict_client.moc"
