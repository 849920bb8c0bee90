/*
 * Tests how ServiceEnvelope::data turns an HTTPS reply into either the JSON of its "data" member
 * or a ClassroomFailure with a code and an optional retry delay. The success table covers 2xx
 * replies whose status is "ready", and the failure table covers the rest, including the order in
 * which the checks win over each other. Both tests build their replies with reply() and differ in
 * what they expect back. Two outcomes are easily confused: CONTROL_UNAVAILABLE stands in when a
 * readable reply has no usable code, while INVALID_RESPONSE means that the reply itself breaks the
 * rules.
 */
#include "classroom/ClassroomFailure.h"
#include "classroom/ServiceEnvelope.h"
#include "support/HttpsReply.h"

#include <QTest>

#include <optional>

using namespace tarvex;

// Lets Qt Test keep this type in a data column. The macro has to stand outside any namespace and
// before the first use of the type.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

HttpsReply reply(int status, const QByteArray &body, const QByteArray &retryAfter = {})
{
    HttpsReply answer;
    answer.status = status;
    // A null retryAfter means no header at all, while an empty but non-null one would still add a
    // header with an empty value.
    if (!retryAfter.isNull())
        answer.headers.append({QByteArrayLiteral("retry-after"), retryAfter});
    answer.body = body;
    return answer;
}

// A JSON object of exactly `size` bytes: {"status":"ready","data":{},"pad":"xxx…"}.
QByteArray objectOfSize(qsizetype size)
{
    const QByteArray head = R"({"status":"ready","data":{},"pad":")";
    const QByteArray tail = R"("})";
    // The fixed parts take 35 and 2 bytes, so a size of 65536 gets 65499 letters of padding. The
    // size must be at least 37, or the result is longer than asked for.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

class ServiceEnvelopeTest : public QObject
{
    Q_OBJECT
private slots:
    void success_data();
    void success();
    void failures_data();
    void failures();
};

void ServiceEnvelopeTest::success_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("data");

    // The spaces inside data are gone from the result: it is written anew in compact form, not cut
    // out of the body.
    QTest::newRow("object") << 200 << QByteArray(R"({"status":"ready","data":{ "a" : 1 }})")
                            << QByteArray(R"({"a":1})");
    QTest::newRow("empty array, 204")
        << 204 << QByteArray(R"({"status":"ready","data":[]})") << QByteArray("[]");
    // A retryAfterSeconds of 0 makes a failed reply invalid, but a ready one is accepted without
    // regard to it or to the code.
    QTest::newRow("other members ignored")
        << 299 << QByteArray(R"({"status":"ready","data":{},"code":"X","retryAfterSeconds":0})")
        << QByteArray("{}");
    QTest::newRow("65536 bytes") << 200 << objectOfSize(65536) << QByteArray("{}");
}

void ServiceEnvelopeTest::success()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, data);

    QCOMPARE(ServiceEnvelope::data(reply(status, body)), data);
}

void ServiceEnvelopeTest::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<qint64>>("delay");

    const QString invalid = QStringLiteral("INVALID_RESPONSE");
    const QString unavailable = QStringLiteral("CONTROL_UNAVAILABLE");
    const std::optional<qint64> none;
    const QByteArray noHeader;
    const QByteArray code80(80, 'A');

    // A 2xx reply that is not ready is a failure too, and it keeps the service's own code and
    // delay.
    QTest::newRow("2xx not ready, code and delay")
        << 200
        << QByteArray(R"({"status":"waiting","code":"ISSUANCE_UNRESOLVED","retryAfterSeconds":30})")
        << noHeader << QStringLiteral("ISSUANCE_UNRESOLVED") << std::optional<qint64>(30);
    QTest::newRow("2xx without status or code")
        << 200 << QByteArray("{}") << noHeader << unavailable << none;
    // The escapes are the UTF-8 bytes of U+FEFF, so this is an ordinary literal and not a raw one.
    // The mark must not be dropped, or the status would read as ready.
    QTest::newRow("status after a U+FEFF is not ready")
        << 200 << QByteArray("{\"status\":\"\xEF\xBB\xBFready\",\"data\":{}}") << noHeader
        << unavailable << none;
    QTest::newRow("status true is not ready")
        << 200 << QByteArray(R"({"status":true,"data":{}})") << noHeader << unavailable << none;
    // A ready status does not help outside 2xx; success needs both.
    QTest::newRow("503 ready") << 503 << QByteArray(R"({"status":"ready","data":{}})") << noHeader
                               << unavailable << none;
    QTest::newRow("503 ready with a code")
        << 503 << QByteArray(R"({"status":"ready","data":{},"code":"QUOTA_EXHAUSTED"})") << noHeader
        << QStringLiteral("QUOTA_EXHAUSTED") << none;
    // An unusable code does not make the reply invalid. CONTROL_UNAVAILABLE takes its place, as it
    // does for an empty, numeric or overlong code.
    QTest::newRow("lower-case code")
        << 400 << QByteArray(R"({"code":"quota_exhausted"})") << noHeader << unavailable << none;
    QTest::newRow("empty code") << 400 << QByteArray(R"({"code":""})") << noHeader << unavailable
                                << none;
    QTest::newRow("code as a number")
        << 400 << QByteArray(R"({"code":5})") << noHeader << unavailable << none;
    QTest::newRow("80-byte code") << 400 << QByteArray(R"({"code":")" + code80 + R"("})")
                                  << noHeader << QString::fromLatin1(code80) << none;
    // The A at the start of the last piece is the 81st letter, one more than the limit.
    QTest::newRow("81-byte code") << 400 << QByteArray(R"({"code":")" + code80 + R"(A"})")
                                  << noHeader << unavailable << none;

    const QByteArray withBodyDelay = R"({"code":"BUSY","retryAfterSeconds":5})";
    // The body offers 5 s in this group of rows, so the expected delay shows which source was
    // used: 120 can only come from the header.
    QTest::newRow("header wins over body") << 429 << withBodyDelay << QByteArray("120")
                                           << QStringLiteral("BUSY") << std::optional<qint64>(120);
    QTest::newRow("HTTP-date header falls back to body")
        << 429 << withBodyDelay << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT")
        << QStringLiteral("BUSY") << std::optional<qint64>(5);
    // The header is read as a signed integer, so a plus sign is fine, but the leading space in the
    // next row makes it unreadable and the body's 5 is used.
    QTest::newRow("header with a plus sign") << 429 << withBodyDelay << QByteArray("+7")
                                             << QStringLiteral("BUSY") << std::optional<qint64>(7);
    QTest::newRow("header with a space falls back")
        << 429 << withBodyDelay << QByteArray(" 7") << QStringLiteral("BUSY")
        << std::optional<qint64>(5);
    QTest::newRow("body delay as text is none")
        << 429 << QByteArray(R"({"code":"BUSY","retryAfterSeconds":"5"})") << noHeader
        << QStringLiteral("BUSY") << none;
    // A delay that is not a whole number counts as absent, and the code survives.
    QTest::newRow("body delay 5.5 is none")
        << 429 << QByteArray(R"({"code":"BUSY","retryAfterSeconds":5.5})") << noHeader
        << QStringLiteral("BUSY") << none;
    // Unlike 5.5, this number becomes exactly 1.0 when rounded to a double. The whole reply is
    // refused, so that it is not taken for a delay of 1.
    QTest::newRow("body delay only rounding makes whole")
        << 429 << QByteArray(R"({"code":"BUSY","retryAfterSeconds":0.99999999999999999})")
        << noHeader << invalid << none;
    // A delay may be 1 to 10865 s, from the header or the body. An integer outside that range is
    // not just dropped: the reply becomes INVALID_RESPONSE and its code is lost.
    QTest::newRow("delay 1") << 429 << QByteArray(R"({"code":"BUSY","retryAfterSeconds":1})")
                             << noHeader << QStringLiteral("BUSY") << std::optional<qint64>(1);
    QTest::newRow("delay 10865") << 429 << QByteArray(R"({"code":"BUSY"})") << QByteArray("10865")
                                 << QStringLiteral("BUSY") << std::optional<qint64>(10865);
    QTest::newRow("delay 0") << 429 << QByteArray(R"({"code":"BUSY","retryAfterSeconds":0})")
                             << noHeader << invalid << none;
    QTest::newRow("delay -1") << 429 << QByteArray(R"({"code":"BUSY"})") << QByteArray("-1")
                              << invalid << none;
    QTest::newRow("delay 10866") << 429 << QByteArray(R"({"code":"BUSY"})") << QByteArray("10866")
                                 << invalid << none;
    // The delay is checked before the 401 is turned into AUTH_REQUIRED.
    QTest::newRow("bad delay beats a 401")
        << 401 << QByteArray(R"({"retryAfterSeconds":0})") << noHeader << invalid << none;

    // A 401 overrides the code in the body but keeps a valid delay, here 60.
    QTest::newRow("401 with a quota code")
        << 401 << QByteArray(R"({"code":"QUOTA_EXHAUSTED","retryAfterSeconds":60})") << noHeader
        << QStringLiteral("AUTH_REQUIRED") << std::optional<qint64>(60);
    QTest::newRow("401 ready") << 401 << QByteArray(R"({"status":"ready","data":{}})") << noHeader
                               << QStringLiteral("AUTH_REQUIRED") << none;
    // The body has to be readable JSON before the HTTP status counts, so even a 401 gives
    // INVALID_RESPONSE here.
    QTest::newRow("401 not JSON") << 401 << QByteArray("Unauthorized") << noHeader << invalid
                                  << none;
    QTest::newRow("top level array")
        << 200 << QByteArray(R"([{"status":"ready"}])") << noHeader << invalid << none;
    QTest::newRow("empty body") << 500 << QByteArray() << noHeader << invalid << none;
    // Once a 2xx reply says ready, data must be an object or an array. Anything else is
    // INVALID_RESPONSE and not CONTROL_UNAVAILABLE.
    QTest::newRow("ready without data")
        << 200 << QByteArray(R"({"status":"ready"})") << noHeader << invalid << none;
    QTest::newRow("ready with null data")
        << 200 << QByteArray(R"({"status":"ready","data":null})") << noHeader << invalid << none;
    QTest::newRow("ready with string data")
        << 200 << QByteArray(R"({"status":"ready","data":"x"})") << noHeader << invalid << none;
    QTest::newRow("ready with number data")
        << 200 << QByteArray(R"({"status":"ready","data":1})") << noHeader << invalid << none;
    // One byte over the size that success_data() accepts; apart from its length the object is a
    // valid ready reply.
    QTest::newRow("65537 bytes") << 200 << objectOfSize(65537) << noHeader << invalid << none;
}

void ServiceEnvelopeTest::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, code);
    QFETCH(std::optional<qint64>, delay);

    try {
        // The return value is not needed: the call has to throw, and reaching the next line fails
        // the row.
        ServiceEnvelope::data(reply(status, body, retryAfter));
        QFAIL("the reply was read as a success");
    } catch (const ClassroomFailure &failure) {
        QCOMPARE(failure.code(), code);
        // Comparing the optionals also tells a missing delay from any number, so a row that
        // expects none fails if a delay is reported.
        QCOMPARE(failure.retryAfterSeconds(), delay);
    }
}

QTEST_GUILESS_MAIN(ServiceEnvelopeTest)
#include "tst_service_envelope.moc"
