/*
 * Qt Test cases for splitting URLs into components without altering them, decoding percent
 * escapes, and reading and writing UUID text. An accepted URL is checked three ways: by its
 * components, by the text it reports, and by putting the components back together with a local
 * helper, which must restore the input exactly. Absent and empty components are kept apart
 * throughout, since "?" with nothing after it isn't the same URL as one without "?". Parsing and
 * decoding are separate steps: a URL can parse and still hold escapes that don't decode, and
 * failure in either step shows as an empty optional.
 */
#include "support/UrlParts.h"
#include "support/UuidText.h"

#include <QTest>

using namespace tarvex;

namespace {
// The quotes keep three cases apart: an absent value prints as -, an empty one as '' and a value
// that is itself a hyphen as '-'. With a single arg call the inserted text isn't scanned again, so
// a value such as Q=%41 comes through unchanged.
QString orNone(const std::optional<QString> &value)
{
    return value ? QStringLiteral("'%1'").arg(*value) : QStringLiteral("-");
}

// The components put back together; parts kept exactly as written give back the text.
QString joined(const UrlParts &url)
{
    QString text;
    if (url.scheme())
        text += *url.scheme() + u':';
    // The slashes depend on the host being present, not on its being non-empty: "//:00" has an
    // empty host and still needs them. User, password and port are nested here because they occur
    // only beside a host.
    if (url.host()) {
        text += u"//";
        if (url.user())
            text += *url.user() + (url.password() ? u':' + *url.password() : QString()) + u'@';
        text += *url.host();
        if (url.port())
            text += u':' + *url.port();
    }
    // The path isn't optional. A URL without one has an empty path, which adds nothing here.
    text += url.path();
    // Testing for presence and not for content brings back the lone "?" of an empty query; the
    // fragment works the same way.
    if (url.query())
        text += u'?' + *url.query();
    if (url.fragment())
        text += u'#' + *url.fragment();
    return text;
}
} // namespace

// The last three slots deal with UUID text and don't touch the URL parser.
class UrlPartsTest : public QObject
{
    Q_OBJECT
private slots:
    void splitsComponentsAsWritten_data();
    void splitsComponentsAsWritten();
    void splitsQueryItems_data();
    void splitsQueryItems();
    void decodesPaths();
    void decodesEscapesAsUtf8_data();
    void decodesEscapesAsUtf8();
    void readsUuidText_data();
    void readsUuidText();
    void writesUuidForms();
};

// Components are shown as scheme|user|password|host|port|path|query|fragment, "-" for absent.
void UrlPartsTest::splitsComponentsAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // An empty string in this column means the text must be refused. It can't be mistaken for a
    // result, because an accepted URL always prints its seven bars.
    QTest::addColumn<QString>("components");

    // With a custom scheme, too, the word after the slashes is the host, so auth isn't part of the
    // path.
    QTest::newRow("callback") << "tarvex://auth/callback?request=x&code=y"
                              << "'tarvex'|-|-|'auth'|-|/callback|'request=x&code=y'|-";
    QTest::newRow("service path") << "https://api.example.com/api/v1/courses"
                                  << "'https'|-|-|'api.example.com'|-|/api/v1/courses|-|-";
    // The port is kept although 443 is the default for https; dropping it would change the text.
    QTest::newRow("explicit port") << "https://api.example.com:443/api"
                                   << "'https'|-|-|'api.example.com'|'443'|/api|-|-";
    QTest::newRow("user, password, fragment") << "https://me:pw@host/p#top"
                                              << "'https'|'me'|'pw'|'host'|-|/p|-|'top'";
    QTest::newRow("user without password") << "https://me@host/"
                                           << "'https'|'me'|-|'host'|-|/|-|-";
    QTest::newRow("empty user") << "https://@host/"
                                << "'https'|''|-|'host'|-|/|-|-";
    // The path column is empty between its bars and not "-", since a missing path is an empty one.
    QTest::newRow("no path") << "https://host"
                             << "'https'|-|-|'host'|-||-|-";
    QTest::newRow("empty query") << "https://host/?"
                                 << "'https'|-|-|'host'|-|/|''|-";
    QTest::newRow("empty fragment") << "https://host/#"
                                    << "'https'|-|-|'host'|-|/|-|''";
    // Nothing is normalised: scheme and host keep their case, and %2F stays escaped, as decoding
    // it would add a slash that looks like a separator.
    QTest::newRow("case and escapes kept") << "HTTPS://Host/A%2Fb/?Q=%41"
                                           << "'HTTPS'|-|-|'Host'|-|/A%2Fb/|'Q=%41'|-";
    QTest::newRow("doubled slash in path") << "https://h/api//v1"
                                           << "'https'|-|-|'h'|-|/api//v1|-|-";
    // The brackets belong to the host, and the colons inside them don't start a port.
    QTest::newRow("ip literal") << "https://[::1]:8080/x"
                                << "'https'|-|-|'[::1]'|'8080'|/x|-|-";
    // Without the two slashes there is no authority, so the @ is just a character of the path and
    // no user is reported.
    QTest::newRow("no authority") << "mailto:a@b.c"
                                  << "'mailto'|-|-|-|-|a@b.c|-|-";
    QTest::newRow("relative") << "/api/v1/records?limit=5"
                              << "-|-|-|-|-|/api/v1/records|'limit=5'|-";
    // The first "?" opens the query and the first "#" the fragment. A later "?" is ordinary
    // content of the part it stands in.
    QTest::newRow("question mark in query") << "https://h/p?a=?b#c?d"
                                            << "'https'|-|-|'h'|-|/p|'a=?b'|'c?d'";
    QTest::newRow("port of zeros") << "//:00"
                                   << "-|-|-|''|'00'||-|-";
    // The port is held as text, since a number would turn 080 into 80 and lose the original
    // spelling.
    QTest::newRow("port with leading zero") << "http://h:080/"
                                            << "'http'|-|-|'h'|'080'|/|-|-";
    // Five digits are accepted with leading zeros, while the refused list has six zeros: the
    // number of digits is limited as well as the value.
    QTest::newRow("port of five digits") << "http://h:00443/"
                                         << "'http'|-|-|'h'|'00443'|/|-|-";
    // 65535 is the highest value a port can have; 99999, also five digits, is in the refused list.
    QTest::newRow("largest port") << "http://h:65535/"
                                  << "'http'|-|-|'h'|'65535'|/|-|-";

    // IP-literal = "[" ( IPv6address / IPvFuture ) "]"
    const char *ipLiterals[] = {
        "[::]",
        "[::1]",
        "[1::]",
        "[1:2:3:4:5:6:7:8]",
        "[1:2:3:4:5:6:7::]",
        "[1::2:3:4:5:6:7]",
        "[2001:DB8::ff00:42:8329]",
        "[abcd:ef01:2345:6789:abcd:ef01:2345:6789]",
        "[1:2:3:4:5:6:1.2.3.4]",
        "[::ffff:192.0.2.128]",
        "[::1.2.3.4]",
        "[1:2:3:4:5::255.255.255.255]",
        "[v1.x]",
        "[V1F.a:b!$&'()*+,;=-._~]",
    };
    // Each literal is followed by a port, so the parser must find the closing bracket before it
    // looks for the colon. newRow copies the row name, so the temporary behind qPrintable may go
    // away afterwards.
    for (const char *host : ipLiterals)
        QTest::newRow(qPrintable(QStringLiteral("IP literal %1").arg(QLatin1String(host))))
            << QStringLiteral("http://%1:8080/").arg(QLatin1String(host))
            << QStringLiteral("'http'|-|-|'%1'|'8080'|/|-|-").arg(QLatin1String(host));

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
        "https://host:000000/",            // port of six digits
        "//[]",                            // empty IP literal
        "http://[zz]/",                    // neither IPv6 nor IPvFuture
        "http://[fe80::1%25x]/",           // zone identifier
        "http://[fe80::1%x]/",             // zone identifier, unescaped
        "http://[1.2.3.4]/",               // IPv4 address in brackets
        "http://[1:2:3:4:5:6:7]/",         // seven pieces
        "http://[1:2:3:4:5:6:7:8:9]/",     // nine pieces
        "http://[1:2:3:4:5:6:7::8]/",      // "::" standing for no piece
        "http://[1:2:3:4:5:6:7:8::]/",     // "::" after eight pieces
        "http://[1::2::3]/",               // two "::"
        "http://[:::]/",                   // three colons
        "http://[:1::]/",                  // single leading colon
        "http://[1::2:]/",                 // trailing colon
        "http://[12345::]/",               // piece of five digits
        "http://[::1.2.3]/",               // IPv4 address of three parts
        "http://[::256.0.0.1]/",           // IPv4 part above 255
        "http://[::01.2.3.4]/",            // IPv4 part with a leading zero
        "http://[1.2.3.4::]/",             // IPv4 address not at the end
        "http://[1:2:3:4:5:6:7:1.2.3.4]/", // IPv4 address after seven pieces
        "http://[::1]x/",                  // text after the literal
        "http://[::1/",                    // unclosed literal
        "http://[v.x]/",                   // IPvFuture without a version
        "http://[v1.]/",                   // IPvFuture without an address
        "http://[vg.x]/",                  // IPvFuture version not hexadecimal
        "http://[v1.%41]/",                // escape in an IPvFuture
        "http://[v1.x/y]/",                // "/" in an IPvFuture
    };
    for (const char *text : refused)
        QTest::newRow(qPrintable(QStringLiteral("refused: '%1'").arg(QLatin1String(text))))
            << QString::fromLatin1(text) << "";
    // This row stands apart from the array because the array's texts are read as Latin-1, which
    // would turn these UTF-8 bytes into other characters.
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
    // QVERIFY leaves the test on failure, which is what makes the dereferences below valid.
    QVERIFY(url);
    const QStringList actual{orNone(url->scheme()), orNone(url->user()),    orNone(url->password()),
                             orNone(url->host()),   orNone(url->port()),    url->path(),
                             orNone(url->query()),  orNone(url->fragment())};
    QCOMPARE(actual.join(u'|'), components);
    QCOMPARE(url->text(), text);
    // The helper sees only the components, so it catches a lost delimiter or a changed part even
    // where the URL's own text is right.
    QCOMPARE(joined(*url), text);
}

// Items are shown as name=value or name (no value), joined by ";"; "refused" when decoding fails.
void UrlPartsTest::splitsQueryItems_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("items");

    QTest::newRow("name only") << "x:/?a"
                               << "a";
    // The equals sign alone makes the difference: "a=" has a value that is empty, "a" has none.
    QTest::newRow("name with empty value") << "x:/?a="
                                           << "a=";
    QTest::newRow("three items") << "x:/?state=s&code=c&request=r"
                                 << "state=s;code=c;request=r";
    // Only the first equals sign separates name and value; the rest belong to the value, here 1=2.
    QTest::newRow("value holding equals") << "x:/?a=1=2"
                                          << "a=1=2";
    // Two ampersands in a row enclose a piece with an empty name and no value, and it keeps its
    // place between a and b.
    QTest::newRow("empty pieces kept") << "x:/?a&&b"
                                       << "a;;b";
    // Both items stay, in their order in the URL, so it is up to the caller to decide what a
    // repeated name means.
    QTest::newRow("repeated name kept") << "x:/?code=1&code=2"
                                        << "code=1;code=2";
    // Names are decoded as well as values, and %2B becomes a plus sign.
    QTest::newRow("escapes decoded") << "x:/?st%61te=%41b%2B"
                                     << "state=Ab+";
    // A written plus stays a plus. Reading it as a space is a rule of form encoding, not of URLs.
    QTest::newRow("plus is not a space") << "x:/?q=a+b"
                                         << "q=a+b";
    QTest::newRow("UTF-8 escapes") << "x:/?q=%E4%B8%AD" << QString::fromUtf8("q=中");
    // This row and the next both expect an empty string, which is what an empty list of items
    // joins to.
    QTest::newRow("empty query") << "x:/?"
                                 << "";
    QTest::newRow("no query") << "x:/"
                              << "";
    // The byte FF occurs nowhere in UTF-8. One such escape makes the whole list fail; the item
    // isn't dropped or patched.
    QTest::newRow("escape that is not UTF-8") << "x:/?q=%FF"
                                              << "refused";
}

void UrlPartsTest::splitsQueryItems()
{
    QFETCH(QString, url);
    QFETCH(QString, items);
    const auto parsed = UrlParts::parse(url);
    // Parsing must succeed even in the refused row: %FF is a well-formed escape, and only decoding
    // it can fail.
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
    // The arrow is used on the parse result without a check, so the URLs in this test must be ones
    // that parse.
    QCOMPARE(UrlParts::parse(u"https://h/api/v1/records/%41")->decodedPath(),
             QStringLiteral("/api/v1/records/A"));
    // After decoding, an escaped slash can't be told from a separator. Code that needs the
    // segments has to split the path before decoding it.
    QCOMPARE(UrlParts::parse(u"https://h/a%2Fb")->decodedPath(), QStringLiteral("/a/b"));
    // C3 opens a two-byte sequence that never gets its second byte, so the URL parses but its path
    // doesn't decode.
    QVERIFY(!UrlParts::parse(u"https://h/%C3")->decodedPath());
    // This function takes bare text that hasn't been through the parser, so it has to refuse bad
    // hex digits and a cut-off escape itself.
    QVERIFY(!UrlParts::percentDecoded(u"%G0"));
    QVERIFY(!UrlParts::percentDecoded(u"abc%"));
}

// Escaped bytes are read as UTF-8, never as Latin-1, and characters written as themselves are
// kept; "refused" when a run of escapes is not UTF-8.
void UrlPartsTest::decodesEscapesAsUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");

    // C3 A9 is one character in UTF-8. Read as Latin-1, the same bytes would give two.
    QTest::newRow("two-byte character") << "%C3%A9" << QString::fromUtf8("é");
    QTest::newRow("lower-case hex") << "%c3%a9" << QString::fromUtf8("é");
    QTest::newRow("four-byte character") << "%F0%9F%98%80" << QString::fromUtf8("😀");
    QTest::newRow("between letters") << "a%2Fb%20c"
                                     << "a/b c";
    // These two characters were written, not escaped, so they aren't bytes to be joined into an é.
    QTest::newRow("written non-ASCII kept") << QString::fromUtf8("Ã©") << QString::fromUtf8("Ã©");
    QTest::newRow("written and escaped")
        << QString::fromUtf8("中%E6%96%87") << QString::fromUtf8("中文");
    // The written letter has the code C3, but it must not serve as the lead byte for the escape
    // after it. The lone A9 is then a continuation byte with nothing to continue.
    QTest::newRow("written letter before continuation byte")
        << QString::fromUtf8("Ã%A9") << "refused";
    // A sequence must be complete within one unbroken run of escapes; the x ends the run after two
    // of three bytes.
    QTest::newRow("character split by a letter") << "%E4%B8x%AD"
                                                 << "refused";
    QTest::newRow("cut short") << "%E4%B8"
                               << "refused";
    QTest::newRow("Latin-1 byte") << "caf%E9"
                                  << "refused";
    // C0 AF spells a slash in two bytes where one is enough, a form that UTF-8 forbids.
    QTest::newRow("overlong form") << "%C0%AF"
                                   << "refused";
    // These bytes would give U+D800, a surrogate, which isn't a character and has no valid UTF-8
    // form.
    QTest::newRow("encoded surrogate") << "%ED%A0%80"
                                       << "refused";
    // These bytes would give U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << "%F4%90%80%80"
                                    << "refused";
}

void UrlPartsTest::decodesEscapesAsUtf8()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    const auto actual = UrlParts::percentDecoded(text);
    // A failed decode is turned into the word the rows use for it, which works as long as no row
    // decodes to that same word.
    QCOMPARE(actual.value_or(QStringLiteral("refused")), decoded);
}

void UrlPartsTest::readsUuidText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("canonicalLower");

    QTest::newRow("lower case") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true << true;
    QTest::newRow("upper case") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true << false;
    QTest::newRow("mixed case") << "e621E1F8-c36c-495a-93fc-0c247a3e6e5f" << true << false;
    // QUuid::fromString accepts braces, but this reader takes only the bare hyphenated form.
    QTest::newRow("braces") << "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}" << false << false;
    QTest::newRow("no hyphens") << "e621e1f8c36c495a93fc0c247a3e6e5f" << false << false;
    // Moving one hyphen keeps the length at 36, so the hyphen positions have to be checked and not
    // just the length.
    QTest::newRow("hyphen moved") << "e621e1f-8c36c-495a-93fc-0c247a3e6e5f" << false << false;
    QTest::newRow("not hexadecimal") << "g621e1f8-c36c-495a-93fc-0c247a3e6e5f" << false << false;
    QTest::newRow("too long") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0" << false << false;
    // The last digit is left off to make room for the leading space. The length is again 36, and a
    // check that only counts characters would let it through.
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
    // Writing the value back in lower case must give the input in lower case, which shows that no
    // digit was lost or moved while reading.
    if (uuid)
        QCOMPARE(UuidText::lower(*uuid), text.toLower());
    // This runs for texts that don't parse as well, so those must not pass as canonical either.
    QCOMPARE(UuidText::isCanonicalLower(text), canonicalLower);
}

void UrlPartsTest::writesUuidForms()
{
    // The value comes from QUuid's own reader, so the checks on writing don't depend on the reader
    // tested above.
    const QUuid uuid = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    QCOMPARE(UuidText::upper(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    QCOMPARE(UuidText::lower(uuid), QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // A new value on every run checks the round trip beyond the one fixed example.
    const QUuid random = QUuid::createUuid();
    QVERIFY(UuidText::isCanonicalLower(UuidText::lower(random)));
    // An empty optional never equals a value, so this also fails if the upper-case text doesn't
    // parse.
    QCOMPARE(UuidText::parse(UuidText::upper(random)), random);
}

// The macro defines main, so this file has to be built as a test program of its own.
QTEST_GUILESS_MAIN(UrlPartsTest)
#include "tst_url_parts.moc"
