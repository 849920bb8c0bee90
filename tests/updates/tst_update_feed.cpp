/*
 * Runs the update feed reader and the choice of a release against XML documents built in memory.
 * Small helpers compose a valid feed as bytes, and most rows then break or vary one detail of it
 * by text replacement, so the helpers' exact wording is part of what the rows rely on. Each table
 * function fills named columns, and Qt Test runs its partner once per row, fetching the values by
 * the same names. Reading is checked for the fields it returns or the failure it throws; choosing
 * is checked separately, on items built without any XML.
 */
#include "updates/UpdateFailure.h"
#include "updates/UpdateFeed.h"

#include <QStringEncoder>
#include <QTest>

using namespace tarvex;

namespace {

// 64 bytes encode to 88 base64 characters. Rows swap this exact text for another to spoil the
// signature, and the reading test expects the 64 decoded bytes back.
const QByteArray signature = QByteArray(64, 's').toBase64();

// Wraps the items in a declaration, an rss root and one channel. The rows search this text for
// pieces such as version="1.0", version="2.0", <channel> and xmlns:dc=. A search that finds
// nothing leaves the feed valid, which fails a refusal row but lets a well-formed row pass without
// testing its variation, so change the two together.
QByteArray feed(const QByteArray &items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:tarvex="https://tarvex.app/xml/updates/1" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel><title>Tarvex</title><link>https://tarvex.app/</link>)" +
           items + "</channel></rss>";
}

QByteArray enclosure(const QByteArray &attributes = {})
{
    return R"(<enclosure url="https://downloads.tarvex.app/tarvex-1.3.0.tar.gz" length="1234" )"
           R"(type="application/octet-stream" tarvex:edSignature=")" +
           signature + "\" " + attributes + "/>";
}

// Inserts the version unescaped, so a caller can put entities, markup or a NUL there. The
// enclosure is always added last, so passing another one in the second argument yields an item
// with two.
QByteArray item(const QByteArray &version, const QByteArray &more = {})
{
    return "<item><tarvex:version>" + version + "</tarvex:version>" + more + enclosure() +
           "</item>";
}

// Fills an item directly, so the choice of a release is tested without the reader. The address and
// length are fixed; the rows differ just in version.
UpdateItem installable(const QString &version)
{
    UpdateItem result;
    result.versionString = version;
    result.displayVersionString = version;
    result.itemDescriptionFormat = QStringLiteral("html");
    result.fileURL = QUrl(QStringLiteral("https://example.test/a.tar.gz"));
    result.contentLength = 1;
    return result;
}

} // namespace

class UpdateFeedTest : public QObject
{
    Q_OBJECT
private slots:
    void readsReleases();
    void readsAnInformationRelease();
    void readsWellFormedFeeds_data();
    void readsWellFormedFeeds();
    void rejectsMalformedFeeds_data();
    void rejectsMalformedFeeds();
    void offersTheNewestNewerRelease_data();
    void offersTheNewestNewerRelease();
};

void UpdateFeedTest::readsReleases()
{
    // The spaces around 1.3.0 must be trimmed and &amp; decoded. The title, date and dc:creator
    // are there to be passed over without failing the read.
    const QList<UpdateItem> items = UpdateFeed::read(feed(
        R"(<item><title>Tarvex 1.3</title><pubDate>Mon, 14 Dec 2026 10:00:00 +0000</pubDate>
             <dc:creator>someone</dc:creator>
             <tarvex:version> 1.3.0 </tarvex:version>
             <tarvex:displayVersion>1.3</tarvex:displayVersion>
             <description tarvex:format="plain-text">Faster captions &amp; fixes.</description>
             <tarvex:releaseNotesLink>https://tarvex.app/notes/1.3</tarvex:releaseNotesLink>)" +
        enclosure() + "</item>" + item("1.2.5")));

    // A failed QCOMPARE returns from the test, so the first and last items are not touched when
    // the list is empty.
    QCOMPARE(items.size(), 2);
    const UpdateItem &first = items.constFirst();
    QCOMPARE(first.versionString, QStringLiteral("1.3.0"));
    QCOMPARE(first.displayVersionString, QStringLiteral("1.3"));
    QCOMPARE(first.itemDescription, QStringLiteral("Faster captions & fixes."));
    QCOMPARE(first.itemDescriptionFormat, QStringLiteral("plain-text"));
    QCOMPARE(first.informationOnly, false);
    QCOMPARE(first.releaseNotesURL, QUrl(QStringLiteral("https://tarvex.app/notes/1.3")));
    QCOMPARE(first.fileURL,
             QUrl(QStringLiteral("https://downloads.tarvex.app/tarvex-1.3.0.tar.gz")));
    QCOMPARE(first.contentLength, 1234);
    QCOMPARE(first.edSignature, QByteArray(64, 's'));

    // Without a display version or description format: the version and "html".
    const UpdateItem &second = items.constLast();
    QCOMPARE(second.displayVersionString, QStringLiteral("1.2.5"));
    // A missing description is an empty optional, which is distinct from a description with empty
    // text.
    QCOMPARE(second.itemDescription, std::nullopt);
    QCOMPARE(second.itemDescriptionFormat, QStringLiteral("html"));
}

void UpdateFeedTest::readsAnInformationRelease()
{
    // The item has no enclosure, which is allowed for an information release; its link becomes the
    // address and the file address stays empty. The channel has a link of its own, so the
    // comparison also shows that the item's link is the one taken.
    const QList<UpdateItem> items =
        UpdateFeed::read(feed("<item><tarvex:version>2.0</tarvex:version><tarvex:informationOnly/>"
                              "<link>https://tarvex.app/2.0</link></item>"));

    QCOMPARE(items.size(), 1);
    QCOMPARE(items.constFirst().informationOnly, true);
    QCOMPARE(items.constFirst().infoURL, QUrl(QStringLiteral("https://tarvex.app/2.0")));
    QCOMPARE(items.constFirst().fileURL, QUrl());
}

void UpdateFeedTest::rejectsMalformedFeeds_data()
{
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("not XML") << QByteArray("{\"version\":\"1.3\"}");
    // The feed ends in </channel></rss>, so dropping ten characters leaves it ending in "</chan",
    // in the middle of a closing tag.
    QTest::newRow("cut short") << feed(item("1.3")).chopped(10);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not rss") << QByteArray("<feed><channel/></feed>");
    QTest::newRow("rss of another version")
        << feed(item("1.3")).replace("version=\"2.0\"", "version=\"0.91\"");
    // The text closes the channel that the helper opened and starts a second, which the helper's
    // own ending closes. The XML stays well-formed, so the refusal concerns the structure of the
    // feed.
    QTest::newRow("two channels") << feed("</channel><channel>" + item("1.3"));
    // The entity would expand to an acceptable 1.3, so the version itself gives no ground for
    // refusal.
    QTest::newRow("a document type")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"1.3\">]>"
                      "<rss version=\"2.0\" xmlns:tarvex=\"https://tarvex.app/xml/updates/1\">"
                      "<channel>") +
               item("&x;") + "</channel></rss>";
    QTest::newRow("an undeclared entity") << feed(item("&version;"));
    QTest::newRow("no version") << feed("<item>" + enclosure() + "</item>");
    QTest::newRow("a version with a letter") << feed(item("1.3b"));
    QTest::newRow("a version naming a path") << feed(item("../1"));
    QTest::newRow("two versions") << feed(item("1.3", "<tarvex:version>1.4</tarvex:version>"));
    QTest::newRow("two enclosures") << feed(item("1.3", enclosure()));
    QTest::newRow("an unknown update field")
        << feed(item("1.3", "<tarvex:minimumSystemVersion>12</tarvex:minimumSystemVersion>"));
    QTest::newRow("an unknown description format")
        << feed(item("1.3", "<description tarvex:format=\"markdown\">x</description>"));
    QTest::newRow("markup inside the version") << feed(item("<b>1.3</b>"));
    QTest::newRow("no enclosure") << feed("<item><tarvex:version>1.3</tarvex:version></item>");
    QTest::newRow("an http enclosure")
        << feed(item("1.3")).replace("https://downloads", "http://downloads");
    QTest::newRow("an enclosure without length")
        << feed(item("1.3")).replace("length=\"1234\"", "");
    QTest::newRow("a zero length") << feed(item("1.3")).replace("length=\"1234\"", "length=\"0\"");
    QTest::newRow("a negative length")
        << feed(item("1.3")).replace("length=\"1234\"", "length=\"-5\"");
    QTest::newRow("a length with a sign")
        << feed(item("1.3")).replace("length=\"1234\"", "length=\"+5\"");
    // Renaming the attribute keeps the enclosure well-formed while leaving it without a signature.
    QTest::newRow("no signature") << feed(item("1.3")).replace("tarvex:edSignature", "sig");
    // Valid base64 that decodes to 63 bytes, one too few, so decoding without checking the length
    // would let it through.
    QTest::newRow("a short signature")
        << feed(item("1.3")).replace(signature, QByteArray(63, 's').toBase64());
    QTest::newRow("a signature that is not base64")
        << feed(item("1.3")).replace(signature, "not*base64");
    // The channel's own link is still present and must not stand in for the missing one.
    QTest::newRow("an information release without its address")
        << feed("<item><tarvex:version>2.0</tarvex:version><tarvex:informationOnly/></item>");
    QTest::newRow("an http information address")
        << feed("<item><tarvex:version>2.0</tarvex:version><tarvex:informationOnly/>"
                "<link>http://tarvex.app/2.0</link></item>");
    QTest::newRow("release notes elsewhere than https") << feed(
        item("1.3", "<tarvex:releaseNotesLink>file:///etc/passwd</tarvex:releaseNotesLink>"));
    QTest::newRow("an address with a user")
        << feed(item("1.3")).replace("https://downloads", "https://me@downloads");
    // The "@" is present but the user name is empty, so a check for a non-empty name could not
    // tell this address from one without a user.
    QTest::newRow("an address with an empty user")
        << feed(item("1.3")).replace("https://downloads", "https://@downloads");
    QTest::newRow("an address with an empty user and password")
        << feed(item("1.3")).replace("https://downloads", "https://:@downloads");
    QTest::newRow("an information address with an empty user")
        << feed("<item><tarvex:version>2.0</tarvex:version><tarvex:informationOnly/>"
                "<link>https://@tarvex.app/info</link></item>");

    // Documents that are not well-formed XML, whatever Qt's reader makes of them.
    QTest::newRow("a namespace prefix bound twice")
        << feed(item("1.3"))
               .replace("xmlns:dc=", "xmlns:tarvex=\"https://tarvex.app/xml/updates/1\" xmlns:dc=");
    QTest::newRow("the default namespace bound twice")
        << feed(item("1.3")).replace("xmlns:dc=", "xmlns=\"\" xmlns=\"\" xmlns:dc=");
    QTest::newRow("a stray byte after the root") << feed(item("1.3")) + "x";
    QTest::newRow("a stray tag opening after the root") << feed(item("1.3")) + "<";
    // Built by count, because a NUL in a plain C string would end it and append nothing.
    QTest::newRow("a NUL after the root") << feed(item("1.3")) + QByteArray(1, '\0');
    QTest::newRow("an unknown encoding")
        << feed(item("1.3")).replace("encoding=\"utf-8\"", "encoding=\"tarvex-8\"");
    QTest::newRow("an encoding only Qt knows")
        << feed(item("1.3")).replace("encoding=\"utf-8\"", "encoding=\"Locale\"");
    // The feed is pure ASCII and would decode to the same text in this encoding, so the refusal
    // rests on the declaration alone.
    QTest::newRow("an encoding other than UTF-8")
        << feed(item("1.3")).replace("encoding=\"utf-8\"", "encoding=\"windows-1252\"");
    // The explicit length keeps the NUL: eight characters of "<channel", the NUL and ">" make 10.
    // The rows below count in the same way, and a wrong count would cut the text or read past it.
    QTest::newRow("a NUL inside a tag")
        << feed(item("1.3")).replace("<channel>", QByteArray("<channel\0>", 10));
    QTest::newRow("a NUL inside an attribute")
        << feed(item("1.3")).replace("version=\"2.0\"", QByteArray("version=\"2.0\0\"", 14));
    QTest::newRow("a NUL inside the version") << feed(item(QByteArray("1.3\0", 4)));
    QTest::newRow("a two-byte UTF-8 sequence cut short at the end") << feed(item("1.3")) + "\xC9";
    QTest::newRow("a three-byte UTF-8 sequence cut short at the end")
        << feed(item("1.3")) + "\xE2\x82";
    // The first three bytes of a four-byte sequence. With nothing after them, the reader has to
    // notice the unfinished character when the input ends.
    QTest::newRow("a four-byte UTF-8 sequence cut short at the end")
        << feed(item("1.3")) + "\xF0\x9F\x98";
    // XML 1.0 writes a version as "1." and digits; a conforming parser refuses any other.
    for (const char *version : {"", "abc", "2.0", "0.0", "1.", "1.0 ", "1.x", "01.0"})
        QTest::addRow("XML version \"%s\"", version)
            << feed(item("1.3"))
                   .replace("version=\"1.0\"", "version=\"" + QByteArray(version) + '"');
    QTest::newRow("a namespace declared in the XML declaration")
        << feed(item("1.3")).replace("encoding=\"utf-8\"", "xmlns:a=\"u:x\"");
    QTest::newRow("an attribute name a name cannot hold")
        << feed(item("1.3")).replace("<channel>", "<channel a@b=\"x\">");
    // Without a declared encoding, the rows below do not contradict themselves, so they are
    // refused for the encoding of their bytes and not for a mismatch with the declaration.
    const QByteArray undeclared = feed(item("1.3")).replace(" encoding=\"utf-8\"", "");
    const QString text = QString::fromUtf8(undeclared);
    // The encoder's call returns a lazy result that refers to the encoder. Converting it to
    // QByteArray in the same expression produces the bytes while the temporary encoder still
    // exists.
    QTest::newRow("UTF-16, little-endian with a byte-order mark") << QByteArray(
        QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(text));
    QTest::newRow("UTF-16, big-endian with a byte-order mark") << QByteArray(
        QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom)(text));
    QTest::newRow("UTF-16 without a byte-order mark")
        << QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
    // Here the declaration agrees with the bytes and the document is still refused: correct UTF-16
    // is not accepted either.
    QTest::newRow("UTF-16, declared")
        << QByteArray(QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(
               QString::fromUtf8(feed(item("1.3")).replace("utf-8", "UTF-16"))));
    QTest::newRow("UTF-32, little-endian with a byte-order mark") << QByteArray(
        QStringEncoder(QStringEncoder::Utf32LE, QStringEncoder::Flag::WriteBom)(text));
    QTest::newRow("UTF-32 without a byte-order mark")
        << QByteArray(QStringEncoder(QStringEncoder::Utf32BE)(text));
}

// Well-formed neighbours of the refused documents: each is read, with its release.
void UpdateFeedTest::readsWellFormedFeeds_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("description");

    // The description holds characters of two, three and four UTF-8 bytes. The spaces between them
    // also end the hex escapes, which would otherwise take in a following hex digit.
    const QByteArray described =
        feed(item("1.3", "<description>Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</description>"));
    const QString text = QStringLiteral("Caf\u00E9 \u20AC \U0001F600");
    QTest::newRow("whole UTF-8 sequences") << described << text;
    QTest::newRow("a byte-order mark before UTF-8") << "\xEF\xBB\xBF" + described << text;
    // The replacement edits in place, so each row works on its own copy of the shared document.
    QTest::newRow("no XML declaration")
        << QByteArray(described).replace("<?xml version=\"1.0\" encoding=\"utf-8\"?>", "") << text;
    QTest::newRow("no encoding declared")
        << QByteArray(described).replace(" encoding=\"utf-8\"", "") << text;
    QTest::newRow("UTF-8 declared in capitals and standalone")
        << QByteArray(described).replace("encoding=\"utf-8\"",
                                         "encoding='UTF-8' standalone=\"yes\"")
        << text;
    // The number after "1." may have several digits. The replacement also switches to single
    // quotes, which XML allows.
    for (const char *version : {"1.0", "1.1", "1.10"})
        QTest::addRow("XML version \"%s\"", version)
            << QByteArray(described).replace("version=\"1.0\"",
                                             "version='" + QByteArray(version) + '\'')
            << text;
    // The prefix is declared on the same element that uses it, so it must be resolved with all of
    // the element's attributes in view.
    QTest::newRow("a namespace declared on an element")
        << QByteArray(described).replace("<channel>", "<channel xmlns:a=\"u:x\" a:b=\"x\">")
        << text;
    QTest::newRow("attribute names with every sort of name character")
        << QByteArray(described).replace("<channel>", "<channel a-b.c_d\xC3\xA9=\"x\">") << text;
    // CDATA text is kept literally, &#x20AC; becomes the euro sign, the comment vanishes and &lt;
    // becomes "<". The pieces must be joined into one description, giving "<b>&</b>€<".
    QTest::newRow("text in a CDATA section, character references and a comment")
        << feed(
               item("1.3", "<description><![CDATA[<b>&</b>]]>&#x20AC;<!-- c -->&lt;</description>"))
        << QStringLiteral("<b>&</b>\u20AC<");
    QTest::newRow("a processing instruction and markup in a passed-over element")
        << feed("<?tool x?><title><b>deep</b></title>" +
                item("1.3", "<description>Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</description>"))
        << text;
}

void UpdateFeedTest::readsWellFormedFeeds()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, description);

    const QList<UpdateItem> items = UpdateFeed::read(document);

    // The count comes first because the comparisons below need an item to look at.
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.constFirst().versionString, QStringLiteral("1.3"));
    QCOMPARE(items.constFirst().itemDescription, description);
}

void UpdateFeedTest::rejectsMalformedFeeds()
{
    QFETCH(QByteArray, document);
    try {
        UpdateFeed::read(document);
        // Reached when the read returns without throwing; it fails the row and leaves the test. An
        // exception of another type is not caught here, and a failure of another kind is caught
        // but does not compare equal.
        QFAIL("the feed was read");
    } catch (const UpdateFailure &failure) {
        QCOMPARE(failure, UpdateFailure(UpdateFailure::feedInvalid));
    }
}

void UpdateFeedTest::offersTheNewestNewerRelease_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<QString>("offered");

    // 1.10 is the newest because 10 is greater than 3 as a number, while text order would put 1.3
    // last. It stands in the middle, so taking the first or last entry would also give the wrong
    // answer.
    const QStringList versions{"1.2.9", "1.10", "1.3"};
    // An empty skipped version means nothing was skipped, and an empty offered version means no
    // offer is expected.
    QTest::newRow("the newest, in version order") << versions << "1.2"
                                                  << "" << false << "1.10";
    QTest::newRow("nothing newer") << versions << "1.10"
                                   << "" << true << "";
    // A trailing zero does not make a version newer: 1.10.0 equals 1.10, so nothing is offered.
    QTest::newRow("the same version written longer") << versions << "1.10.0"
                                                     << "" << true << "";
    QTest::newRow("a newer running version") << versions << "2.0"
                                             << "" << true << "";
    QTest::newRow("no releases") << QStringList() << "1.0"
                                 << "" << true << "";
    // 1.3 is also newer than the running 1.2, but skipping the newest release gives no offer at
    // all, with no fallback to an older one.
    QTest::newRow("skipped, background check") << versions << "1.2"
                                               << "1.10" << false << "";
    // The skipped version is matched by value and not by spelling, so 1.10.0 also holds back 1.10.
    QTest::newRow("skipped, written longer") << versions << "1.2"
                                             << "1.10.0" << false << "";
    // A check the user asked for ignores the skip and offers 1.10 again.
    QTest::newRow("skipped, user check") << versions << "1.2"
                                         << "1.10" << true << "1.10";
    // Skipping 1.3 does not hold back 1.10, which is newer than the skipped release.
    QTest::newRow("an older version skipped") << versions << "1.2"
                                              << "1.3" << false << "1.10";
}

void UpdateFeedTest::offersTheNewestNewerRelease()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, running);
    QFETCH(QString, skipped);
    QFETCH(bool, userInitiated);
    QFETCH(QString, offered);
    QList<UpdateItem> items;
    for (const QString &version : versions)
        items.append(installable(version));

    // The parsed version is dereferenced directly, so the running column must hold a version that
    // parses. The skipped one is passed as text and may be empty.
    const std::optional<UpdateItem> offer =
        UpdateFeed::offer(items, *UpdateVersion::parse(running), skipped, userInitiated);

    // A missing offer becomes a null QString, which compares equal to the empty string in the
    // table.
    QCOMPARE(offer ? offer->versionString : QString(), offered);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "tst_update_feed.moc"
