#include "updates/UpdateFeed.h"

#include "updates/UpdateFailure.h"

#include <QSet>
#include <QXmlStreamReader>

namespace tarvex {

const QString UpdateFeed::updateNamespace = QStringLiteral("https://tarvex.app/xml/updates/1");

namespace {

[[noreturn]] void rejectFeed()
{
    throw UpdateFailure(UpdateFailure::feedInvalid);
}

QUrl httpsAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty())
        rejectFeed();
    return url;
}

QString versionText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!UpdateVersion::parse(trimmed))
        rejectFeed();
    return trimmed;
}

// Reads the text of an element that may hold nothing else.
QString textOf(QXmlStreamReader &xml)
{
    const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError())
        rejectFeed();
    return text;
}

void readEnclosure(QXmlStreamReader &xml, UpdateItem &item)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    if (!attributes.hasAttribute(QString(), QStringLiteral("url")) ||
        !attributes.hasAttribute(QString(), QStringLiteral("length")) ||
        !attributes.hasAttribute(UpdateFeed::updateNamespace, QStringLiteral("edSignature")))
        rejectFeed();
    item.fileURL = httpsAddress(attributes.value(QString(), QStringLiteral("url")).toString());

    const QStringView length = attributes.value(QString(), QStringLiteral("length"));
    bool ok = false;
    item.contentLength = length.toLongLong(&ok);
    if (!ok || item.contentLength <= 0 || !std::all_of(length.begin(), length.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        rejectFeed();

    const QByteArray encoded =
        attributes.value(UpdateFeed::updateNamespace, QStringLiteral("edSignature"))
            .toString()
            .trimmed()
            .toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        rejectFeed();
    item.edSignature = decoded.decoded;
    textOf(xml);
}

UpdateItem readItem(QXmlStreamReader &xml)
{
    UpdateItem item;
    item.itemDescriptionFormat = QStringLiteral("html");
    QSet<QString> seen;
    while (xml.readNextStartElement()) {
        const QString space = xml.namespaceUri().toString();
        const QString name = xml.name().toString();
        const bool ours = space == UpdateFeed::updateNamespace;
        if (!ours && !space.isEmpty()) {
            xml.skipCurrentElement();
            continue;
        }
        const QString field = (ours ? QStringLiteral("tarvex:") : QString()) + name;
        const bool known =
            ours ? (name == QLatin1String("version") || name == QLatin1String("displayVersion") ||
                    name == QLatin1String("releaseNotesLink") ||
                    name == QLatin1String("informationOnly"))
                 : (name == QLatin1String("description") || name == QLatin1String("link") ||
                    name == QLatin1String("enclosure"));
        if (!known) {
            if (ours)
                rejectFeed();
            xml.skipCurrentElement();
            continue;
        }
        if (seen.contains(field))
            rejectFeed();
        seen.insert(field);

        if (field == QLatin1String("tarvex:version")) {
            item.versionString = versionText(textOf(xml));
        } else if (field == QLatin1String("tarvex:displayVersion")) {
            item.displayVersionString = textOf(xml).trimmed();
            if (item.displayVersionString.isEmpty())
                rejectFeed();
        } else if (field == QLatin1String("tarvex:releaseNotesLink")) {
            item.releaseNotesURL = httpsAddress(textOf(xml));
        } else if (field == QLatin1String("tarvex:informationOnly")) {
            item.informationOnly = true;
            if (!textOf(xml).trimmed().isEmpty())
                rejectFeed();
        } else if (field == QLatin1String("description")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.hasAttribute(UpdateFeed::updateNamespace, QStringLiteral("format"))) {
                item.itemDescriptionFormat =
                    attributes.value(UpdateFeed::updateNamespace, QStringLiteral("format"))
                        .toString();
                if (item.itemDescriptionFormat != QLatin1String("plain-text") &&
                    item.itemDescriptionFormat != QLatin1String("html"))
                    rejectFeed();
            }
            item.itemDescription = textOf(xml);
        } else if (field == QLatin1String("link")) {
            item.infoURL = httpsAddress(textOf(xml));
        } else {
            readEnclosure(xml, item);
        }
    }
    if (xml.hasError() || item.versionString.isEmpty())
        rejectFeed();
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = item.versionString;
    // An information release needs somewhere to point; an installable one needs its archive.
    if (item.informationOnly ? item.infoURL.isEmpty() : item.fileURL.isEmpty())
        rejectFeed();
    return item;
}

// Reads the whole document once for what Qt's reader lets pass although the document is not
// well-formed, or could be read another way by another reader: a prefix (or the default
// namespace) bound twice on one element, and an encoding other than UTF-8 (Qt takes names no XML
// reader knows, "Locale" among them). Everything else Qt refuses once it reads to the end.
void checkWellFormed(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QStringView encoding = xml.documentEncoding();
            if (!encoding.isEmpty() && encoding.compare(u"UTF-8", Qt::CaseInsensitive) != 0)
                rejectFeed();
            break;
        }
        case QXmlStreamReader::StartElement: {
            QSet<QStringView> prefixes;
            for (const QXmlStreamNamespaceDeclaration &binding : xml.namespaceDeclarations()) {
                if (prefixes.contains(binding.prefix()))
                    rejectFeed();
                prefixes.insert(binding.prefix());
            }
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError())
        rejectFeed();
}

} // namespace

QList<UpdateItem> UpdateFeed::read(const QByteArray &document)
{
    checkWellFormed(document);
    QXmlStreamReader xml(document);
    QList<UpdateItem> items;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // No document type, so no declared entity can grow or point anywhere.
            rejectFeed();
        case QXmlStreamReader::StartElement: {
            if (sawRoot || xml.name() != QLatin1String("rss") || !xml.namespaceUri().isEmpty() ||
                xml.attributes().value(QString(), QStringLiteral("version")) !=
                    QLatin1String("2.0"))
                rejectFeed();
            sawRoot = true;
            bool sawChannel = false;
            while (xml.readNextStartElement()) {
                if (sawChannel || xml.name() != QLatin1String("channel") ||
                    !xml.namespaceUri().isEmpty())
                    rejectFeed();
                sawChannel = true;
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty())
                        items.append(readItem(xml));
                    else if (xml.namespaceUri() == updateNamespace)
                        rejectFeed();
                    else
                        xml.skipCurrentElement();
                }
            }
            if (!sawChannel)
                rejectFeed();
            break;
        }
        default:
            break;
        }
        if (xml.hasError())
            rejectFeed();
    }
    if (xml.hasError() || !sawRoot)
        rejectFeed();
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
        if (version && (!newestVersion || *version > *newestVersion)) {
            newest = &item;
            newestVersion = version;
        }
    }
    if (!newest || !(*newestVersion > running))
        return std::nullopt;
    if (!userInitiated && !skippedVersion.isEmpty() &&
        UpdateVersion::parse(skippedVersion) == newestVersion)
        return std::nullopt;
    return *newest;
}

} // namespace tarvex
