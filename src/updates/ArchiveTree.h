#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tarvex {

// What an update archive has placed so far, kept in memory so that each entry is judged from the
// archive alone before it is written, and nothing on disk (a folder its owner cannot list, a link
// written meanwhile) can keep an entry from being judged.
//
// Paths are relative to the build's top, without "." or ".." components. Every folder above an
// entry must be a folder: an entry below a file or a link is refused, as is an entry that would
// replace another of a different kind or replace a link. A link may name what the archive places
// later, so each link is judged twice: as it is read, when it already leads out or goes round in a
// loop through what is placed, and once the whole archive is read, when it must lead to something
// the archive placed inside the top.
class ArchiveTree
{
public:
    // Each returns false when the entry must not be written.
    bool placeFolder(const QString &path);
    bool placeFile(const QString &path);
    bool placeLink(const QString &path, const QString &target);
    // A hard link to a file already placed. One to a link is refused: the system would apply
    // the hard link's mode to what the link points at.
    bool placeHardLink(const QString &path, const QString &existing);

    // Whether every link placed leads, through every link on its way, to an entry inside the top.
    bool linksLeadInside() const;

private:
    enum class Kind { folder, file, link };
    struct Node
    {
        Kind kind;
        QString target;
    };
    enum class Resolution { inside, outside, loop, unplaced };

    bool place(const QString &path, Kind kind, const QString &target = QString());
    Resolution resolve(const QString &link) const;

    QHash<QString, Node> m_nodes;
    QStringList m_links;
};

} // namespace tarvex
