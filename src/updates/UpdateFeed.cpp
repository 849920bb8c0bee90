/*
 * Turns the bytes of a release feed into UpdateItem values and picks the one to offer. read checks
 * the rss and channel wrappers, then hands each plain item element to readItem, which sorts its
 * children by field and leaves the enclosure to readEnclosure. The helpers share one way out:
 * rejectFeed throws, so a half-filled item never reaches the caller. offer works on the finished
 * list and keeps no state, so the running and skipped versions are passed in each time.
 */
#include "updates/UpdateFeed.h"

#include "updates/UpdateFailure.h"
#include "updates/XmlElement.h"

#include <QSet>

#include <algorithm>

namespace tarvex {

const QString UpdateFeed::updateNamespace = QStringLiteral("https://tarvex.app/xml/updates/1");

namespace {

[[noreturn]] void rejectFeed()
{
    throw UpdateFailure(UpdateFailure::feedInvalid);
}

QUrl httpsAddress(const QString &text)
{
    // StrictMode makes malformed text an invalid address where the default mode would try to
    // repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // User information is refused even when empty ("https://@host/"), which QUrl reports as none:
    // only the "@" in the authority tells it is there.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        url.authority().contains(QLatin1Char('@')))
        rejectFeed();
    return url;
}

// Parsing serves only as a check here: the item keeps the text, and offer parses it again to
// compare.
QString versionText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!UpdateVersion::parse(trimmed))
        rejectFeed();
    return trimmed;
}

// The text of an element that may hold nothing else.
QString textOf(const XmlElement &element)
{
    if (element.holdsElements)
        rejectFeed();
    return element.text;
}

void readEnclosure(const XmlElement &element, UpdateItem &item)
{
    const std::optional<QString> url = element.attribute(QString(), QStringLiteral("url"));
    const std::optional<QString> length = element.attribute(QString(), QStringLiteral("length"));
    const std::optional<QString> signature =
        element.attribute(UpdateFeed::updateNamespace, QStringLiteral("edSignature"));
    if (!url || !length || !signature)
        rejectFeed();
    item.fileURL = httpsAddress(*url);

    bool ok = false;
    item.contentLength = length->toLongLong(&ok);
    // toLongLong alone would take a sign, so "+12" converts to 12 and is stopped by the digit
    // test. "0" passes that test but not the range, and a number too large for qint64 clears ok.
    if (!ok || item.contentLength <= 0 || !std::all_of(length->begin(), length->end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        rejectFeed();

    const QByteArray encoded = signature->trimmed().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Only the shape is checked here; whether the signature matches can be told only once the
    // archive is downloaded.
    if (!decoded || decoded.decoded.size() != 64)
        rejectFeed();
    item.edSignature = decoded.decoded;
    // Called for its check alone: the text is dropped, but an element inside the enclosure rejects
    // the feed.
    textOf(element);
}

UpdateItem readItem(const XmlElement &element)
{
    UpdateItem item;
    item.itemDescriptionFormat = QStringLiteral("html");
    QSet<QString> seen;
    for (const XmlElement &child : element.children) {
        const QString &name = child.name;
        const bool ours = child.namespaceUri == UpdateFeed::updateNamespace;
        if (!ours && !child.namespaceUri.isEmpty())
            continue;
        // The prefix is fixed here, not taken from the document, so a feed that binds the
        // namespace to another prefix yields the same keys.
        const QString field = (ours ? QStringLiteral("tarvex:") : QString()) + name;
        const bool known =
            ours ? (name == QLatin1String("version") || name == QLatin1String("displayVersion") ||
                    name == QLatin1String("releaseNotesLink") ||
                    name == QLatin1String("informationOnly"))
                 : (name == QLatin1String("description") || name == QLatin1String("link") ||
                    name == QLatin1String("enclosure"));
        // Decided before the duplicate test, so a foreign or plain RSS element that is passed over
        // may repeat.
        if (!known) {
            if (ours)
                rejectFeed();
            continue;
        }
        if (seen.contains(field))
            rejectFeed();
        seen.insert(field);

        if (field == QLatin1String("tarvex:version")) {
            item.versionString = versionText(textOf(child));
        } else if (field == QLatin1String("tarvex:displayVersion")) {
            item.displayVersionString = textOf(child).trimmed();
            if (item.displayVersionString.isEmpty())
                rejectFeed();
        } else if (field == QLatin1String("tarvex:releaseNotesLink")) {
            item.releaseNotesURL = httpsAddress(textOf(child));
        } else if (field == QLatin1String("tarvex:informationOnly")) {
            // Presence alone sets the flag. Text such as "false" is not read as a value but
            // rejects the feed.
            item.informationOnly = true;
            if (!textOf(child).trimmed().isEmpty())
                rejectFeed();
        } else if (field == QLatin1String("description")) {
            if (const std::optional<QString> format =
                    child.attribute(UpdateFeed::updateNamespace, QStringLiteral("format"))) {
                item.itemDescriptionFormat = *format;
                if (item.itemDescriptionFormat != QLatin1String("plain-text") &&
                    item.itemDescriptionFormat != QLatin1String("html"))
                    rejectFeed();
            }
            item.itemDescription = textOf(child);
        } else if (field == QLatin1String("link")) {
            item.infoURL = httpsAddress(textOf(child));
        } else {
            readEnclosure(child, item);
        }
    }
    if (item.versionString.isEmpty())
        rejectFeed();
    // Filled in after the loop because the fields may come in any order.
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = item.versionString;
    // An information release needs somewhere to point; an installable one needs its archive.
    if (item.informationOnly ? item.infoURL.isEmpty() : item.fileURL.isEmpty())
        rejectFeed();
    return item;
}

} // namespace

QList<UpdateItem> UpdateFeed::read(const QByteArray &document)
{
    // The root, its channel, the channel's items and their fields; what lies deeper is only read.
    const std::optional<XmlElement> root = XmlElement::parse(document, 4);
    // A missing version attribute is an empty optional, which compares unequal to "2.0" and so
    // rejects like a wrong one.
    if (!root || root->name != QLatin1String("rss") || !root->namespaceUri.isEmpty() ||
        root->attribute(QString(), QStringLiteral("version")) != QLatin1String("2.0") ||
        root->children.size() != 1)
        rejectFeed();
    const XmlElement &channel = root->children.constFirst();
    if (channel.name != QLatin1String("channel") || !channel.namespaceUri.isEmpty())
        rejectFeed();
    QList<UpdateItem> items;
    for (const XmlElement &child : channel.children) {
        if (child.name == QLatin1String("item") && child.namespaceUri.isEmpty())
            items.append(readItem(child));
        else if (child.namespaceUri == updateNamespace)
            rejectFeed();
    }
    return items;
}

std::optional<UpdateItem> UpdateFeed::offer(const QList<UpdateItem> &items,
                                            const UpdateVersion &running,
                                            const QString &skippedVersion, bool userInitiated)
{
    const UpdateItem *newest = nullptr;
    std::optional<UpdateVersion> newestVersion;
    for (const UpdateItem &item : items) {
        const std::optional<UpdateVersion> version = UpdateVersion::parse(item.versionString);
        // The strict comparison keeps the first of equal versions: with 1.2 followed by 1.2.0, the
        // item for 1.2 stays.
        if (version && (!newestVersion || *version > *newestVersion)) {
            newest = &item;
            newestVersion = version;
        }
    }
    if (!newest || !(*newestVersion > running))
        return std::nullopt;
    // Compared as versions, so a stored "1.3" also skips "1.3.0". Only the newest release is
    // tested: running 1.2 with 1.4 skipped, a background check offers nothing even if the feed
    // also lists 1.3.
    if (!userInitiated && !skippedVersion.isEmpty() &&
        UpdateVersion::parse(skippedVersion) == newestVersion)
        return std::nullopt;
    return *newest;
}

} // namespace tarvex
