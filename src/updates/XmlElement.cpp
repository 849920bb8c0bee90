/*
 * Builds a tree of elements from a UTF-8 document that is handed to expat in a single call. The
 * handlers share one Reading, which lives on the stack of the parse and reaches them as expat's
 * user data. Each start tag adds a node in its final place in the tree, character data gathers
 * beside it as bytes, and the end tag turns those bytes into the node's text. A handler that
 * refuses the document stops expat, and the caller then gets nothing instead of a partial tree.
 */
#include "updates/XmlElement.h"

#include <QStringDecoder>

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tarvex {

namespace {

// Expat writes a namespaced name as its namespace, this separator and its local name. A local name
// never holds a line feed, so the last one splits the two however the namespace is written.
constexpr char namespaceSeparator = '\n';

// "urn:a\nitem" gives {"urn:a", "item"}; a name without a separator gets an empty namespace.
std::pair<QString, QString> splitName(const XML_Char *raw)
{
    const QString name = QString::fromUtf8(raw);
    const qsizetype separator = name.lastIndexOf(QLatin1Char(namespaceSeparator));
    if (separator < 0)
        return {QString(), name};
    return {name.left(separator), name.mid(separator + 1)};
}

bool isUtf8WithoutNul(const QByteArray &document)
{
    if (document.contains('\0'))
        return false;
    // Stateless makes a sequence cut short at the end an error instead of a remainder kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: hasError() means something only once the result has been turned
    // into a string.
    const QString decoded = decoder.decode(document);
    return !decoder.hasError();
}

// The parse under way: the elements open from the root down, as far as they are kept.
struct Reading
{
    XML_Parser parser = nullptr;
    int keptDepth = 0;
    // Counts every open element, kept or not, so it exceeds open.size() inside a dropped one.
    int depth = 0;
    bool refused = false;
    std::optional<XmlElement> root;
    // These pointers into `children` lists stay valid because a list grows only after its previous
    // element has ended and left `open`.
    QList<XmlElement *> open;
    // Runs parallel to `open`; expat may deliver one stretch of text in several calls.
    QList<QByteArray> texts;

    void refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    // Expat takes any version the declaration writes; XML 1.0 allows only "1." and digits.
    static bool isXmlVersion(const XML_Char *version)
    {
        const QByteArrayView text(version);
        return text.size() > 2 && text.startsWith("1.") &&
               std::all_of(text.begin() + 2, text.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    }

    static void declaration(void *data, const XML_Char *version, const XML_Char *encoding, int)
    {
        auto *reading = static_cast<Reading *>(data);
        // An omitted encoding passes, since UTF-8 is then the default.
        if (!version || !isXmlVersion(version) ||
            (encoding && QByteArrayView(encoding).compare("UTF-8", Qt::CaseInsensitive) != 0))
            reading->refuse();
    }

    static void documentType(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        static_cast<Reading *>(data)->refuse();
    }

    static void started(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        auto *reading = static_cast<Reading *>(data);
        ++reading->depth;
        // With keptDepth 2, a third-level element still marks its parent as holding elements (2 ==
        // 3 - 1) but is not stored; a fourth-level one (2 against 3) changes nothing.
        const bool parentKept = reading->open.size() == reading->depth - 1;
        if (parentKept && !reading->open.isEmpty())
            reading->open.constLast()->holdsElements = true;
        if (!parentKept || reading->depth > reading->keptDepth)
            return;
        XmlElement element;
        std::tie(element.namespaceUri, element.name) = splitName(name);
        // Expat passes names and values alternately, ended by a null pointer.
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2)
            element.attributes.insert(splitName(attribute[0]), QString::fromUtf8(attribute[1]));
        XmlElement *placed = nullptr;
        if (reading->open.isEmpty()) {
            reading->root = std::move(element);
            placed = &*reading->root;
        } else {
            QList<XmlElement> &siblings = reading->open.constLast()->children;
            siblings.append(std::move(element));
            placed = &siblings.last();
        }
        reading->open.append(placed);
        reading->texts.append(QByteArray());
    }

    static void ended(void *data, const XML_Char *)
    {
        auto *reading = static_cast<Reading *>(data);
        // Must be compared before `depth` drops: equality means the element now ending is itself a
        // kept one.
        if (reading->open.size() == reading->depth) {
            reading->open.takeLast()->text = QString::fromUtf8(reading->texts.takeLast());
        }
        --reading->depth;
    }

    static void characters(void *data, const XML_Char *text, int length)
    {
        auto *reading = static_cast<Reading *>(data);
        // Text inside a dropped element is skipped, so "a<b>x</b>c" leaves "ac" when b is too
        // deep.
        if (reading->open.size() == reading->depth && !reading->texts.isEmpty())
            reading->texts.last().append(text, length);
    }
};

} // namespace

std::optional<QString> XmlElement::attribute(const QString &space, const QString &localName) const
{
    const auto found = attributes.constFind({space, localName});
    if (found == attributes.cend())
        return std::nullopt;
    return *found;
}

std::optional<XmlElement> XmlElement::parse(const QByteArray &document, int keptDepth)
{
    // XML_Parse takes an int length, so the size is checked before the cast below.
    if (document.size() > INT_MAX || !isUtf8WithoutNul(document))
        return std::nullopt;
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", namespaceSeparator), &XML_ParserFree);
    if (!parser)
        return std::nullopt;
    Reading reading;
    reading.parser = parser.get();
    reading.keptDepth = keptDepth;
    XML_SetUserData(parser.get(), &reading);
    XML_SetXmlDeclHandler(parser.get(), &Reading::declaration);
    XML_SetStartDoctypeDeclHandler(parser.get(), &Reading::documentType);
    XML_SetElementHandler(parser.get(), &Reading::started, &Reading::ended);
    XML_SetCharacterDataHandler(parser.get(), &Reading::characters);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_TRUE marks the input as complete, which makes a truncated document an error. The root
    // stays unset when `keptDepth` is below 1.
    if (XML_Parse(parser.get(), document.constData(), int(document.size()), XML_TRUE) !=
            XML_STATUS_OK ||
        reading.refused || !reading.root)
        return std::nullopt;
    return reading.root;
}

} // namespace tarvex
