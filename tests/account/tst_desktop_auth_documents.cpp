/*
 * Checks how the desktop login messages are turned into JSON and back by DesktopAuthDocument.
 * Request bodies are compared byte for byte with golden texts, while replies are read from
 * literals and compared member by member or as whole values. Refused replies are made by changing
 * one place in a valid document and must raise StrictJsonError. Reading covers structure and JSON
 * types; the meaning of statuses, times and addresses is left to later steps, which is why many
 * fixtures use one-letter values. The tests share constant fixtures and a constant reader table,
 * so their order does not matter.
 */
#include "account/DesktopActivationResult.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthErrorResponse.h"
#include "account/DesktopAuthValue.h"
#include "account/DesktopCancelInput.h"
#include "account/DesktopExchangeInput.h"
#include "account/DesktopLoginDevicesEnvelope.h"
#include "account/DesktopMeResult.h"
#include "account/DesktopRefreshInput.h"
#include "account/DesktopStartInput.h"
#include "account/DesktopStartResult.h"
#include "account/DesktopStatusResult.h"
#include "account/DesktopTokenResult.h"

#include <QDebug>
#include <QTest>

#include <functional>

using namespace tarvex;

// Slots ending in _data fill the table for the slot named without that ending, and QTest calls
// them first.
class DesktopAuthDocumentsTest : public QObject
{
    Q_OBJECT
private slots:
    void writesRequestBodies_data();
    void writesRequestBodies();
    void requestBodiesPrintRedacted();
    void tokenResultRoundTrip_data();
    void tokenResultRoundTrip();
    void readsSmallReplies();
    void readsMeReply();
    void readsLoginDevices();
    void readsAcceptedVariants_data();
    void readsAcceptedVariants();
    void rejects_data();
    void rejects();
    void keepsEveryCharacterOfAToken();
};

namespace {

// Made-up values of the right forms; none of them was ever a real credential.
const QString tokenA = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
// Differs from tokenA so that two secrets written to each other's member show up in the golden
// comparison.
const QString tokenB = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
const QString requestID = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

// Readers by document name, so one table can hold the cases of every reply.
const std::map<QString, std::function<void(const QByteArray &)>> &readers()
{
    // Built on the first call and kept for the rest of the run. The lambdas drop the value they
    // read, since the reject cases care only about the exception. A new kind of reply needs an
    // entry here before rejects_data() can name it.
    static const std::map<QString, std::function<void(const QByteArray &)>> table{
        {QStringLiteral("start"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopStartResult>(b); }},
        {QStringLiteral("token"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopTokenResult>(b); }},
        {QStringLiteral("status"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopStatusResult>(b); }},
        {QStringLiteral("activation"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopActivationResult>(b); }},
        {QStringLiteral("me"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopMeResult>(b); }},
        {QStringLiteral("devices"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(b); }},
        {QStringLiteral("error"),
         [](const QByteArray &b) { DesktopAuthDocument::read<DesktopAuthErrorResponse>(b); }},
    };
    return table;
}

// A "me" reply with every member present.
const QByteArray fullMe = R"({
  "user": {"id": "user_1", "name": "Ada", "email": "ada@example.com"},
  "device": {"id": "session_1", "deviceId": "device_1", "name": "Tarvex Linux",
             "createdAt": "2030-01-01T00:00:00Z", "lastSeenAt": "2030-01-02T00:00:00.5Z",
             "expiresAt": "2030-02-01T00:00:00Z", "status": "active"},
  "membership": {"status": "ready", "code": "OK", "data": {
    "onlineTestMembership": {"planId": "trial", "endsAt": "2030-01-08T00:00:00Z"},
    "mode": "subscription", "availability": "available",
    "plan": {"kind": "standard", "planId": "plan_1", "billingCycle": "monthly", "version": "3",
             "currency": "CNY", "amount": 4900, "quotaMs": "36000000", "identityPending": false},
    "subscription": {"status": "active", "cancelAtPeriodEnd": true,
                     "periodStart": "2030-01-01T00:00:00Z", "periodEnd": "2030-02-01T00:00:00Z",
                     "blocked": false},
    "quota": {"startsAt": "2030-01-01T00:00:00Z", "endsAt": "2030-02-01T00:00:00Z",
              "grantedMs": "36000000", "verifiedDebitMs": "1000", "heldMs": "2000",
              "unresolvedMs": "0", "availableMs": "35997000", "blocked": false},
    "developmentMembership": {"endsAt": "2031-01-01T00:00:00Z"},
    "experience": {"state": "paid", "paidAt": "2030-01-01T00:00:00Z",
                   "expiresAt": "2030-01-02T00:00:00Z"}
  }}
})";

// The smallest "me" reply that reads.
const QByteArray minimalMe = R"({
  "user": {"id": "user_1"},
  "device": {"id": "session_1", "deviceId": "device_1", "createdAt": "c", "lastSeenAt": "l",
             "expiresAt": "e", "status": "active"},
  "membership": {"status": "ready"}
})";

// The second client has no name and one-letter times, so the reader must treat the name as
// optional and take times as plain text. activeCount is 1 although two clients are listed: the
// count is taken as sent and not checked against the list.
const QByteArray devices = R"({"status": "ready", "data": {
  "maxActiveClients": 2, "activeCount": 1, "clients": [
    {"id": "client_1", "kind": "desktop", "name": "Tarvex Linux",
     "admittedAt": "2030-01-01T00:00:00Z", "lastVerifiedAt": "2030-01-02T00:00:00Z",
     "expiresAt": "2030-02-01T00:00:00Z", "status": "active", "isCurrent": true,
     "canRevoke": false},
    {"id": "client_2", "kind": "web", "admittedAt": "a", "lastVerifiedAt": "l",
     "expiresAt": "e", "status": "active", "isCurrent": false, "canRevoke": true}]}})";

// `document` with the text `from` replaced by `to` (one place), for reject cases that differ
// from a valid document in one member.
QByteArray replaced(QByteArray document, const QByteArray &from, const QByteArray &to)
{
    // Finds the first occurrence. In fullMe, "blocked" with its closing brace occurs under
    // subscription and again under quota, and it is the subscription one that changes.
    const qsizetype at = document.indexOf(from);
    // Stops a debug build when a fixture was edited and the pattern no longer occurs. Otherwise a
    // case could go on without the change it is named after.
    Q_ASSERT(at >= 0);
    return document.replace(at, from.size(), to);
}

} // namespace

// The bodies are written while the table is being built, so an exception from write() surfaces in
// this function and not in the row's own test.
void DesktopAuthDocumentsTest::writesRequestBodies_data()
{
    // The golden texts are compact and have their members in alphabetical order, not in the order
    // the structs are initialised. A new member has to be placed accordingly.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("golden");

    // The initialiser gives the state (tokenA) before the challenge (tokenB), while the golden
    // text has the challenge first. Swapping the two arguments would fail this row.
    QTest::newRow("start") << DesktopAuthDocument::write(DesktopStartInput{
                                  QStringLiteral("tarvex-macos"),
                                  QStringLiteral("app.tarvex.desktop://auth/callback"), tokenA,
                                  tokenB, QStringLiteral("S256"), QStringLiteral("Tarvex Linux"),
                                  QStringLiteral("zh")})
                           << QByteArray(R"({"clientId":"tarvex-macos","codeChallenge":")" +
                                         tokenB.toLatin1() +
                                         R"(","codeChallengeMethod":"S256","deviceName":)"
                                         R"("Tarvex Linux","locale":"zh","redirectUri":)"
                                         R"("app.tarvex.desktop://auth/callback","state":")" +
                                         tokenA.toLatin1() + R"("})");
    // Leaves the other members at their defaults, which pins the challenge method S256 and the
    // device name set by the type itself. Texts left empty are still written as "" and not
    // dropped.
    DesktopStartInput defaults;
    defaults.locale = QStringLiteral("en");
    QTest::newRow("start with its fixed members")
        << DesktopAuthDocument::write(defaults)
        << QByteArray(R"({"clientId":"","codeChallenge":"","codeChallengeMethod":"S256",)"
                      R"("deviceName":"Tarvex Linux","locale":"en","redirectUri":"","state":""})");
    // The one-letter values c, v and s tell the code, the verifier and the installation secret
    // apart, so a mix-up between the three is visible.
    QTest::newRow("exchange") << DesktopAuthDocument::write(DesktopExchangeInput{
                                     requestID, QStringLiteral("tarvex-macos"),
                                     QStringLiteral("app.tarvex.desktop://auth/callback"),
                                     QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("s")})
                              << QByteArray(R"({"clientId":"tarvex-macos","code":"c",)"
                                            R"("codeVerifier":"v","installationSecret":"s",)"
                                            R"("redirectUri":"app.tarvex.desktop://auth/callback",)"
                                            R"("requestId":")" +
                                            requestID.toLatin1() + R"("})");
    QTest::newRow("refresh") << DesktopAuthDocument::write(DesktopRefreshInput{QStringLiteral("r")})
                             << QByteArray(R"({"refreshToken":"r"})");
    QTest::newRow("cancel") << DesktopAuthDocument::write(DesktopCancelInput{
                                   requestID, QStringLiteral("tarvex-macos"), QStringLiteral("v")})
                            << QByteArray(R"({"clientId":"tarvex-macos","codeVerifier":"v",)"
                                          R"("requestId":")" +
                                          requestID.toLatin1() + R"("})");
    // Both activation members are empty optionals and must be missing from the output, not written
    // as null.
    QTest::newRow("token without activation")
        << DesktopAuthDocument::write(DesktopTokenResult{
               QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("x"), QStringLiteral("y"),
               QStringLiteral("s"), std::nullopt, std::nullopt})
        << QByteArray(R"({"accessExpiresAt":"x","accessToken":"a","refreshExpiresAt":"y",)"
                      R"("refreshToken":"r","sessionId":"s"})");
    // activationRequired is false here and still written: what counts is whether the optional
    // holds a value, not whether that value is true.
    QTest::newRow("token with activation")
        << DesktopAuthDocument::write(DesktopTokenResult{
               QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("x"), QStringLiteral("y"),
               QStringLiteral("s"), false, QStringLiteral("z")})
        << QByteArray(R"({"accessExpiresAt":"x","accessToken":"a","activationExpiresAt":"z",)"
                      R"("activationRequired":false,"refreshExpiresAt":"y","refreshToken":"r",)"
                      R"("sessionId":"s"})");
}

void DesktopAuthDocumentsTest::writesRequestBodies()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, golden);
    QCOMPARE(written, golden);
}

void DesktopAuthDocumentsTest::requestBodiesPrintRedacted()
{
    QString printed;
    // The temporary QDebug writes into the string and is destroyed at the end of this statement,
    // so the text is complete when it is checked. nospace() turns off automatic spacing; the
    // blanks in the expected text come from the explicit ' ' items.
    QDebug(&printed).nospace() << DesktopStartInput{QString(), QString(), tokenA, tokenB} << ' '
                               << DesktopExchangeInput{requestID, QString(), QString(),
                                                       tokenA,    tokenB,    tokenA}
                               << ' ' << DesktopRefreshInput{tokenA} << ' '
                               << DesktopCancelInput{requestID, QString(), tokenB};
    // The token checks come before the full comparison, so a leaked token fails here, before
    // QCOMPARE could print the text that contains it.
    QVERIFY(!printed.contains(tokenA));
    QVERIFY(!printed.contains(tokenB));
    // Matching the whole text also shows that the request identifier, which is not a token, stays
    // out of the output.
    QCOMPARE(printed, QStringLiteral("DesktopStartInput(redacted) DesktopExchangeInput(redacted) "
                                     "DesktopRefreshInput(redacted) DesktopCancelInput(redacted)"));
}

void DesktopAuthDocumentsTest::tokenResultRoundTrip_data()
{
    QTest::addColumn<DesktopTokenResult>("result");
    // Number of members expected in the written object. The rows need the explicit qsizetype
    // because QTest wants a value of exactly the column's type, and a bare 5 is an int.
    QTest::addColumn<qsizetype>("members");

    // The two expiry times are written in different precision, with and without milliseconds. Both
    // must survive as text, so converting them to a time and back could break the round trip.
    const DesktopTokenResult plain{tokenA,
                                   tokenB,
                                   QStringLiteral("2030-01-01T00:15:00Z"),
                                   QStringLiteral("2030-02-01T00:00:00.000Z"),
                                   QStringLiteral("session_1"),
                                   std::nullopt,
                                   std::nullopt};
    QTest::newRow("without activation") << plain << qsizetype(5);
    // Starts from the plain result, so the pending row differs in the two activation members and
    // the count rises from 5 to 7.
    DesktopTokenResult pending = plain;
    pending.activationRequired = true;
    pending.activationExpiresAt = QStringLiteral("2030-01-01T00:10:00Z");
    QTest::newRow("pending activation") << pending << qsizetype(7);
}

void DesktopAuthDocumentsTest::tokenResultRoundTrip()
{
    QFETCH(DesktopTokenResult, result);
    QFETCH(qsizetype, members);
    const QByteArray written = DesktopAuthDocument::write(result);
    // The count is needed beside the round trip: a null member reads the same as an absent one, so
    // writing nulls for empty optionals would go unnoticed by the comparison below.
    QCOMPARE(StrictJson::parseObject(written).size(), members);
    // QVERIFY with == keeps the tokens out of a failure message; QCOMPARE would try to print the
    // values.
    QVERIFY(DesktopAuthDocument::read<DesktopTokenResult>(written) == result);
}

void DesktopAuthDocumentsTest::readsSmallReplies()
{
    // The address has the host x and still reads: the document reader takes it as text, and
    // judging it is the work of DesktopAuthConfiguration::authorizationURL(). The expected value
    // stands in parentheses because the commas inside its braces would otherwise split the macro
    // arguments.
    QCOMPARE(DesktopAuthDocument::read<DesktopStartResult>(
                 R"({"requestId":"r","authorizationUrl":"https://x/zh/desktop-login?request=r",)"
                 R"("expiresAt":"2030-01-01T00:10:00Z"})"),
             (DesktopStartResult{QStringLiteral("r"),
                                 QStringLiteral("https://x/zh/desktop-login?request=r"),
                                 QStringLiteral("2030-01-01T00:10:00Z")}));
    QCOMPARE(DesktopAuthDocument::read<DesktopStatusResult>(R"({"status":"cancelled"})"),
             DesktopStatusResult{QStringLiteral("cancelled")});
    QCOMPARE(DesktopAuthDocument::read<DesktopActivationResult>(
                 R"({"status":"pending","activationExpiresAt":"2030-01-01T00:10:00Z"})"),
             (DesktopActivationResult{QStringLiteral("pending"),
                                      QStringLiteral("2030-01-01T00:10:00Z")}));
    // The reply also carries a message, which is ignored; the error code is what is kept.
    QCOMPARE(DesktopAuthDocument::read<DesktopAuthErrorResponse>(
                 R"({"error":"AUTH_RATE_LIMITED","message":"slow down"})"),
             DesktopAuthErrorResponse{QStringLiteral("AUTH_RATE_LIMITED")});
}

void DesktopAuthDocumentsTest::readsMeReply()
{
    // Goes through the nested objects one at a time, so a failure points to the part that was
    // misread.
    const DesktopMeResult me = DesktopAuthDocument::read<DesktopMeResult>(fullMe);
    QCOMPARE(me.user, (DesktopMeResult::User{QStringLiteral("user_1"), QStringLiteral("Ada"),
                                             QStringLiteral("ada@example.com")}));
    QCOMPARE(me.device, (DesktopMeResult::Device{
                            QStringLiteral("session_1"), QStringLiteral("device_1"),
                            QStringLiteral("Tarvex Linux"), QStringLiteral("2030-01-01T00:00:00Z"),
                            QStringLiteral("2030-01-02T00:00:00.5Z"),
                            QStringLiteral("2030-02-01T00:00:00Z"), QStringLiteral("active")}));
    QCOMPARE(me.membership.status, QStringLiteral("ready"));
    QCOMPARE(me.membership.code, QStringLiteral("OK"));
    // Must come before the dereference below. A failed QVERIFY returns from the test, so the empty
    // optional is not touched.
    QVERIFY(me.membership.data);
    const DesktopMembership &data = *me.membership.data;
    QCOMPARE(data.onlineTestMembership,
             (DesktopMembership::OnlineTest{QStringLiteral("trial"),
                                            QStringLiteral("2030-01-08T00:00:00Z")}));
    QCOMPARE(data.mode, QStringLiteral("subscription"));
    QCOMPARE(data.availability, QStringLiteral("available"));
    // The amount is a JSON number and is compared as an integer, while quotaMs stays text. The
    // reject cases check the same two types from the other side.
    QCOMPARE(data.plan, (DesktopMembership::Plan{
                            QStringLiteral("standard"), QStringLiteral("plan_1"),
                            QStringLiteral("monthly"), QStringLiteral("3"), QStringLiteral("CNY"),
                            4900, QStringLiteral("36000000"), false}));
    QCOMPARE(data.subscription,
             (DesktopMembership::Subscription{QStringLiteral("active"), true,
                                              QStringLiteral("2030-01-01T00:00:00Z"),
                                              QStringLiteral("2030-02-01T00:00:00Z"), false}));
    // The millisecond values stay text as sent. The fixture is consistent, 36000000 - 1000 - 2000
    // - 0 = 35997000, so keep the sum right when changing one of them.
    QCOMPARE(data.quota,
             (DesktopMembership::Quota{
                 QStringLiteral("2030-01-01T00:00:00Z"), QStringLiteral("2030-02-01T00:00:00Z"),
                 QStringLiteral("36000000"), QStringLiteral("1000"), QStringLiteral("2000"),
                 QStringLiteral("0"), QStringLiteral("35997000"), false}));
    QCOMPARE(data.developmentMembership,
             DesktopMembership::Development{QStringLiteral("2031-01-01T00:00:00Z")});
    QCOMPARE(data.experience, (DesktopMembership::Experience{
                                  QStringLiteral("paid"), QStringLiteral("2030-01-01T00:00:00Z"),
                                  QStringLiteral("2030-01-02T00:00:00Z")}));

    // "ready" without details reads here; the admission step is the one that refuses it.
    const DesktopMeResult minimal = DesktopAuthDocument::read<DesktopMeResult>(minimalMe);
    // Name and email are absent from the document and must read as empty, not as a failure.
    QCOMPARE(minimal.user, (DesktopMeResult::User{QStringLiteral("user_1"), {}, {}}));
    QCOMPARE(minimal.device.name, std::nullopt);
    QCOMPARE(minimal.membership,
             (DesktopMeResult::Membership{QStringLiteral("ready"), std::nullopt, std::nullopt}));
}

void DesktopAuthDocumentsTest::readsLoginDevices()
{
    const DesktopLoginDevicesEnvelope envelope =
        DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(devices);
    QCOMPARE(envelope.status, QStringLiteral("ready"));
    QCOMPARE(envelope.data.maxActiveClients, 2);
    QCOMPARE(envelope.data.activeCount, 1);
    // Checked before the elements are used, since a failed comparison leaves the test and so keeps
    // the indexes 0 and 1 within the list.
    QCOMPARE(envelope.data.clients.size(), 2);
    QCOMPARE(
        envelope.data.clients[0],
        (DesktopLoginDevices::Client{
            QStringLiteral("client_1"), QStringLiteral("desktop"), QStringLiteral("Tarvex Linux"),
            QStringLiteral("2030-01-01T00:00:00Z"), QStringLiteral("2030-01-02T00:00:00Z"),
            QStringLiteral("2030-02-01T00:00:00Z"), QStringLiteral("active"), true, false}));
    // The client without a name reads as an empty optional, not as an empty text.
    QCOMPARE(envelope.data.clients[1].name, std::nullopt);
    QCOMPARE(envelope.data.clients[1].canRevoke, true);

    // An empty client list is a valid reply. The status "x" reads as well, so the reader does not
    // limit which status texts may arrive.
    const DesktopLoginDevicesEnvelope empty =
        DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(
            R"({"status":"x","data":{"maxActiveClients":2,"activeCount":0,"clients":[]}})");
    QVERIFY(empty.data.clients.isEmpty());
}

void DesktopAuthDocumentsTest::readsAcceptedVariants_data()
{
    // Each pair must read as the same value: null optional members are absent ones, unknown
    // members are ignored.
    QTest::addColumn<QByteArray>("variant");
    // The reference document; its content also decides in readsAcceptedVariants() which type both
    // texts are read as.
    QTest::addColumn<QByteArray>("plain");

    const QByteArray token = R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"x",)"
                             R"("refreshExpiresAt":"y","sessionId":"s"})";
    // The token document is flat, so its first "}" is the closing one and the new members land at
    // the end of the object.
    QTest::newRow("null activation members")
        << replaced(token, "}", R"(,"activationRequired":null,"activationExpiresAt":null})")
        << token;
    QTest::newRow("unknown member") << replaced(token, "}", R"(,"scope":["all"]})") << token;
    // The inner call sets the user's name to null, the outer one adds null data and code to the
    // membership. "status": "ready" occurs once in minimalMe, since the device status is "active",
    // so the right object is changed.
    QTest::newRow("null optional members of me")
        << replaced(replaced(minimalMe, R"("id": "user_1")", R"("id": "user_1", "name": null)"),
                    R"("status": "ready")", R"("status": "ready", "data": null, "code": null)")
        << minimalMe;
}

void DesktopAuthDocumentsTest::readsAcceptedVariants()
{
    QFETCH(QByteArray, variant);
    QFETCH(QByteArray, plain);
    // Picks the type from the text: "accessToken" occurs in the token documents and not in
    // minimalMe. A row with a third kind of document would be read as a me reply unless a branch
    // is added.
    if (plain.contains("accessToken")) {
        QVERIFY(DesktopAuthDocument::read<DesktopTokenResult>(variant) ==
                DesktopAuthDocument::read<DesktopTokenResult>(plain));
    } else {
        QCOMPARE(DesktopAuthDocument::read<DesktopMeResult>(variant),
                 DesktopAuthDocument::read<DesktopMeResult>(plain));
    }
}

void DesktopAuthDocumentsTest::rejects_data()
{
    // A key of readers(), naming the type the JSON is read as.
    QTest::addColumn<QString>("document");
    QTest::addColumn<QByteArray>("json");

    const QByteArray start = R"({"requestId":"r","authorizationUrl":"u","expiresAt":"e"})";
    QTest::newRow("start without authorizationUrl")
        << QStringLiteral("start") << QByteArray(R"({"requestId":"r","expiresAt":"e"})");
    QTest::newRow("start with authorizationUrl a number")
        << QStringLiteral("start") << replaced(start, R"("u")", "1");
    QTest::newRow("start with requestId null")
        << QStringLiteral("start") << replaced(start, R"("r")", "null");
    // The object inside is valid; it is the array around it that has to be refused, since a reply
    // must be an object at the top.
    QTest::newRow("start as an array") << QStringLiteral("start") << QByteArray("[" + start + "]");
    // The two expiresAt values differ, "e" and "f", so keeping either one silently would be a
    // guess. A repeated member fails the whole document.
    QTest::newRow("start with a member twice")
        << QStringLiteral("start") << replaced(start, "}", R"(,"expiresAt":"f"})");
    QTest::newRow("start not JSON") << QStringLiteral("start") << QByteArray("<html></html>");
    // An empty body is an error like malformed text, not an object without members.
    QTest::newRow("start empty") << QStringLiteral("start") << QByteArray();

    const QByteArray token = R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"x",)"
                             R"("refreshExpiresAt":"y","sessionId":"s"})";
    QTest::newRow("token without sessionId")
        << QStringLiteral("token") << replaced(token, R"(,"sessionId":"s")", "");
    // The member may be absent or null, but when present it must be a JSON boolean: neither 1 nor,
    // in the next row, "true" counts as one.
    QTest::newRow("token with activationRequired 1")
        << QStringLiteral("token") << replaced(token, "}", R"(,"activationRequired":1})");
    QTest::newRow("token with activationRequired as text")
        << QStringLiteral("token") << replaced(token, "}", R"(,"activationRequired":"true"})");
    QTest::newRow("token with activationExpiresAt a number")
        << QStringLiteral("token") << replaced(token, "}", R"(,"activationExpiresAt":5})");

    QTest::newRow("status a number") << QStringLiteral("status") << QByteArray(R"({"status":1})");
    // The expiry is required in this reply, although the token reply may leave out a member of the
    // same name.
    QTest::newRow("activation without expiry")
        << QStringLiteral("activation") << QByteArray(R"({"status":"active"})");
    // The message holds text in the form of an error code, but it does not stand in for the
    // missing error member.
    QTest::newRow("error without error")
        << QStringLiteral("error") << QByteArray(R"({"message":"AUTH_REQUIRED"})");
    QTest::newRow("error as a number") << QStringLiteral("error") << QByteArray(R"({"error":401})");

    // Removing the quotes makes the value a number. It is refused although the digits are the
    // same, because millisecond amounts are sent as text.
    QTest::newRow("me with availableMs a number")
        << QStringLiteral("me") << replaced(fullMe, R"("35997000")", "35997000");
    QTest::newRow("me with amount as text")
        << QStringLiteral("me") << replaced(fullMe, "4900", R"("4900")");
    // 49.5 is a valid JSON number but not a whole one, so it is refused and not rounded.
    QTest::newRow("me with amount a fraction")
        << QStringLiteral("me") << replaced(fullMe, "4900", "49.5");
    QTest::newRow("me with blocked as 0")
        << QStringLiteral("me") << replaced(fullMe, R"("blocked": false})", R"("blocked": 0})");
    QTest::newRow("me without device status")
        << QStringLiteral("me") << replaced(minimalMe, R"(, "status": "active")", "");
    QTest::newRow("me with user a string")
        << QStringLiteral("me") << replaced(minimalMe, R"({"id": "user_1"})", R"("user_1")");
    // An empty array is not the same as null, which the accepted variants allow for this member.
    QTest::newRow("me with membership data an array")
        << QStringLiteral("me")
        << replaced(minimalMe, R"("status": "ready")", R"("status": "ready", "data": [])");
    QTest::newRow("me without membership mode")
        << QStringLiteral("me") << replaced(fullMe, R"("mode": "subscription",)", "");
    // The online test membership is optional as a whole, but once the object is there it must be
    // complete.
    QTest::newRow("me with online test lacking endsAt")
        << QStringLiteral("me") << replaced(fullMe, R"(, "endsAt": "2030-01-08T00:00:00Z")", "");

    // The data object is required here, unlike the membership data of the me reply, which may be
    // absent.
    QTest::newRow("devices without data")
        << QStringLiteral("devices") << QByteArray(R"({"status":"ready"})");
    // The first client has isCurrent true, so this removes the member from the second one. An
    // error further down the list must fail the whole reply, not just skip that client.
    QTest::newRow("devices with a client lacking isCurrent")
        << QStringLiteral("devices") << replaced(devices, R"("isCurrent": false,)", "");
    QTest::newRow("devices with a client that is not an object")
        << QStringLiteral("devices")
        << QByteArray(R"({"status":"x","data":{"maxActiveClients":2,"activeCount":0,)"
                      R"("clients":["client_1"]}})");
    QTest::newRow("devices with maxActiveClients as text")
        << QStringLiteral("devices")
        << replaced(devices, R"("maxActiveClients": 2)", R"("maxActiveClients": "2")");
}

void DesktopAuthDocumentsTest::rejects()
{
    QFETCH(QString, document);
    QFETCH(QByteArray, json);
    // at() throws std::out_of_range for a name missing from the table. That is not a
    // StrictJsonError, so a mistyped document name fails the row and does not pass as a refusal.
    QVERIFY_THROWS_EXCEPTION(StrictJsonError, readers().at(document)(json));
}

// A leading U+FEFF is part of the token as sent, so the token is not a well-formed secret.
void DesktopAuthDocumentsTest::keepsEveryCharacterOfAToken()
{
    const QByteArray secret(43, 'A');
    // The bytes EF BB BF are U+FEFF in UTF-8. The secret is added with + because an A directly
    // after \xBF in one literal would be read as another hex digit of the escape.
    const DesktopTokenResult read = DesktopAuthDocument::read<DesktopTokenResult>(
        "{\"accessToken\":\"\xEF\xBB\xBF" + secret +
        "\",\"refreshToken\":\"r\",\"accessExpiresAt\":\"x\",\"refreshExpiresAt\":\"y\","
        "\"sessionId\":\"s\"}");
    // The token has 44 characters, the mark plus 43 letters. A decoder that drops a leading byte
    // order mark would give 43 and hide the difference from the text that was sent.
    QCOMPARE(read.accessToken, QChar(0xFEFF) + QString::fromLatin1(secret));
    QVERIFY(!DesktopAuthValue::isSecret(read.accessToken));
}

// Reading and writing these documents is tested without an application object. The moc file
// included below belongs to the Q_OBJECT class defined in this source file.
QTEST_APPLESS_MAIN(DesktopAuthDocumentsTest)
#include "tst_desktop_auth_documents.moc"
