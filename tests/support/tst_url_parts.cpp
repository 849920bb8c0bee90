#include "support/UrlParts.h"
#include "support/UuidText.h"

#include <QTest>

using namespace tarvex;

namespace {
QString orNone(const std::optional<QString> &value)
{
    return value ? QStringLiteral("'%1'").arg(*value) : QStringLiteral("-");
}
} // namespace

class UrlPartsTest : public QObject
{
    Q_OBJECT
private slots:
    void splitsComponentsAsWritten_data();
    void splitsComponentsAsWritten();
    void splitsQueryItems_data();
    void splitsQueryItems();
    void decodesPaths();
    void readsUuidText_data();
    void readsUuidText();
    void writesUuidForms();
};

// Components are shown as scheme|user|password|host|port|path|query|fragment, "-" for absent.
void UrlPartsTest::splitsComponentsAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("components");

    QTest::newRow("callback") << "tarvex://auth/callback?request=x&code=y"
                              << "'tarvex'|-|-|'auth'|-|/callback|'request=x&code=y'|-";
    QTest::newRow("service path") << "https://api.example.com/api/v1/courses"
                                  << "'https'|-|-|'api.example.com'|-|/api/v1/courses|-|-";
    QTest::newRow("explicit port") << "https://api.example.com:443/api"
                                   << "'https'|-|-|'api.example.com'|443|/api|-|-";
    QTest::newRow("user, password, fragment") << "https://me:pw@host/p#top"
                                              << "'https'|'me'|'pw'|'host'|-|/p|-|'top'";
    QTest::newRow("user without password") << "https://me@host/"
                                           << "'https'|'me'|-|'host'|-|/|-|-";
    QTest::newRow("empty user") << "https://@host/"
                                << "'https'|''|-|'host'|-|/|-|-";
    QTest::newRow("no path") << "https://host"
                             << "'https'|-|-|'host'|-||-|-";
    QTest::newRow("empty query") << "https://host/?"
                                 << "'https'|-|-|'host'|-|/|''|-";
    QTest::newRow("empty fragment") << "https://host/#"
                                    << "'https'|-|-|'host'|-|/|-|''";
    QTest::newRow("case and escapes kept") << "HTTPS://Host/A%2Fb/?Q=%41"
                                           << "'HTTPS'|-|-|'Host'|-|/A%2Fb/|'Q=%41'|-";
    QTest::newRow("doubled slash in path") << "https://h/api//v1"
                                           << "'https'|-|-|'h'|-|/api//v1|-|-";
    QTest::newRow("ip literal") << "https://[::1]:8080/x"
                                << "'https'|-|-|'[::1]'|8080|/x|-|-";
    QTest::newRow("no authority") << "mailto:a@b.c"
                                  << "'mailto'|-|-|-|-|a@b.c|-|-";
    QTest::newRow("relative") << "/api/v1/records?limit=5"
                              << "-|-|-|-|-|/api/v1/records|'limit=5'|-";
    QTest::newRow("question mark in query") << "https://h/p?a=?b#c?d"
                                            << "'https'|-|-|'h'|-|/p|'a=?b'|'c?d'";

    const char *refused[] = {
        "https://host/a b",    // space
        "https://host/a\tb",   // control
        "https://host/%zz",    // bad escape
        "https://host/%4",     // short escape
        "https://host:/",      // empty port
        "https://host:99999/", // port out of range
        "https://host:44a/",   // non-numeric port
        "https://a@b@c/",      // two user parts
        "https://ho^st/",      // character not allowed in a host
        "https://host/a|b",    // character not allowed in a path
        "https://host/?a=[1]", // character not allowed in a query
        "1http://host/",       // scheme starting with a digit
        "://host/",            // empty scheme
        "",
    };
    for (const char *text : refused)
        QTest::newRow(qPrintable(QStringLiteral("refused: '%1'").arg(QLatin1String(text))))
            << QString::fromLatin1(text) << "";
    QTest::newRow("refused: non-ASCII") << QString::fromUtf8("https://host/中文") << "";
}

void UrlPartsTest::splitsComponentsAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, components);
    const auto url = UrlParts::parse(text);
    if (components.isEmpty()) {
        QVERIFY(!url);
        return;
    }
    QVERIFY(url);
    const QStringList actual{orNone(url->scheme()),
                             orNone(url->user()),
                             orNone(url->password()),
                             orNone(url->host()),
                             url->port() ? QString::number(*url->port()) : QStringLiteral("-"),
                             url->path(),
                             orNone(url->query()),
                             orNone(url->fragment())};
    QCOMPARE(actual.join(u'|'), components);
    QCOMPARE(url->text(), text);
}

// Items are shown as name=value or name (no value), joined by ";"; "refused" when decoding fails.
void UrlPartsTest::splitsQueryItems_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("items");

    QTest::newRow("name only") << "x:/?a"
                               << "a";
    QTest::newRow("name with empty value") << "x:/?a="
                                           << "a=";
    QTest::newRow("three items") << "x:/?state=s&code=c&request=r"
                                 << "state=s;code=c;request=r";
    QTest::newRow("value holding equals") << "x:/?a=1=2"
                                          << "a=1=2";
    QTest::newRow("empty pieces kept") << "x:/?a&&b"
                                       << "a;;b";
    QTest::newRow("repeated name kept") << "x:/?code=1&code=2"
                                        << "code=1;code=2";
    QTest::newRow("escapes decoded") << "x:/?st%61te=%41b%2B"
                                     << "state=Ab+";
    QTest::newRow("plus is not a space") << "x:/?q=a+b"
                                         << "q=a+b";
    QTest::newRow("UTF-8 escapes") << "x:/?q=%E4%B8%AD" << QString::fromUtf8("q=中");
    QTest::newRow("empty query") << "x:/?"
                                 << "";
    QTest::newRow("no query") << "x:/"
                              << "";
    QTest::newRow("escape that is not UTF-8") << "x:/?q=%FF"
                                              << "refused";
}

void UrlPartsTest::splitsQueryItems()
{
    QFETCH(QString, url);
    QFETCH(QString, items);
    const auto parsed = UrlParts::parse(url);
    QVERIFY(parsed);
    const auto queryItems = parsed->queryItems();
    if (items == "refused") {
        QVERIFY(!queryItems);
        return;
    }
    QVERIFY(queryItems);
    QStringList actual;
    for (const UrlQueryItem &item : *queryItems)
        actual << (item.value ? item.name + u'=' + *item.value : item.name);
    QCOMPARE(actual.join(u';'), items);
}

void UrlPartsTest::decodesPaths()
{
    QCOMPARE(UrlParts::parse(u"https://h/api/v1/records/%41")->decodedPath(),
             QStringLiteral("/api/v1/records/A"));
    QCOMPARE(UrlParts::parse(u"https://h/a%2Fb")->decodedPath(), QStringLiteral("/a/b"));
    QVERIFY(!UrlParts::parse(u"https://h/%C3")->decodedPath());
    QVERIFY(!UrlParts::percentDecoded(u"%G0"));
    QVERIFY(!UrlParts::percentDecoded(u"abc%"));
}

void UrlPartsTest::readsUuidText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("canonicalLower");

    QTest::newRow("lower case") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true << true;
    QTest::newRow("upper case") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true << false;
    QTest::newRow("mixed case") << "e621E1F8-c36c-495a-93fc-0c247a3e6e5f" << true << false;
    QTest::newRow("braces") << "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}" << false << false;
    QTest::newRow("no hyphens") << "e621e1f8c36c495a93fc0c247a3e6e5f" << false << false;
    QTest::newRow("hyphen moved") << "e621e1f-8c36c-495a-93fc-0c247a3e6e5f" << false << false;
    QTest::newRow("not hexadecimal") << "g621e1f8-c36c-495a-93fc-0c247a3e6e5f" << false << false;
    QTest::newRow("too long") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0" << false << false;
    QTest::newRow("surrounding space") << " e621e1f8-c36c-495a-93fc-0c247a3e6e5" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void UrlPartsTest::readsUuidText()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(bool, canonicalLower);
    const auto uuid = UuidText::parse(text);
    QCOMPARE(uuid.has_value(), parses);
    if (uuid)
        QCOMPARE(UuidText::lower(*uuid), text.toLower());
    QCOMPARE(UuidText::isCanonicalLower(text), canonicalLower);
}

void UrlPartsTest::writesUuidForms()
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    QCOMPARE(UuidText::upper(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    QCOMPARE(UuidText::lower(uuid), QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    const QUuid random = QUuid::createUuid();
    QVERIFY(UuidText::isCanonicalLower(UuidText::lower(random)));
    QCOMPARE(UuidText::parse(UuidText::upper(random)), random);
}

QTEST_GUILESS_MAIN(UrlPartsTest)
#include "tst_url_parts.moc"
