#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tarvex {

// An element of an XML document read by expat, a conforming parser: the document must be
// well-formed and namespace-well-formed XML in UTF-8, without a document type (so no entity is
// declared, expanded or loaded from anywhere).
//
// The feed is UTF-8 only: bytes that are not UTF-8 (a cut-short sequence included), a NUL, which
// no XML document holds, and an encoding declaration naming anything but UTF-8 are refused. Expat
// would otherwise take a UTF-16 document for what it is. A declared version must be one XML 1.0
// allows ("1." and digits), which expat does not check.
struct XmlElement
{
    // Empty when the name has no namespace.
    QString namespaceUri;
    QString name;
    // By namespace (empty for none) and local name.
    QHash<std::pair<QString, QString>, QString> attributes;
    // The character data directly inside, in document order, CDATA and references resolved.
    QString text;
    // Whether any element is inside.
    bool holdsElements = false;
    // The elements inside, down to the depth kept; deeper elements are read but not kept.
    QList<XmlElement> children;

    std::optional<QString> attribute(const QString &space, const QString &localName) const;

    // The root of `document`, kept to `keptDepth` levels (the root is level 1), or nothing when
    // the document is refused.
    static std::optional<XmlElement> parse(const QByteArray &document, int keptDepth);
};

} // namespace tarvex
