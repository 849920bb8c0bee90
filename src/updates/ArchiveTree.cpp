#include "updates/ArchiveTree.h"

namespace tarvex {

namespace {

// As many links as the system follows in one path before it gives up with ELOOP.
constexpr int maximumLinksFollowed = 40;

// The components of a link's target; one that ends with "/" must end at a folder.
QStringList partsOf(const QString &target)
{
    QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (target.endsWith(QLatin1Char('/')))
        parts.append(QStringLiteral("."));
    return parts;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

bool ArchiveTree::placeFolder(const QString &path)
{
    return place(path, Kind::folder);
}

bool ArchiveTree::placeFile(const QString &path)
{
    return place(path, Kind::file);
}

bool ArchiveTree::placeLink(const QString &path, const QString &target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || !place(path, Kind::link, target))
        return false;
    const Resolution resolution = resolve(path);
    return resolution != Resolution::outside && resolution != Resolution::loop;
}

bool ArchiveTree::placeHardLink(const QString &path, const QString &existing)
{
    const auto found = m_nodes.constFind(existing);
    if (found == m_nodes.cend() || found->kind != Kind::file)
        return false;
    return placeFile(path);
}

bool ArchiveTree::linksLeadInside() const
{
    for (const QString &link : m_links) {
        if (resolve(link) != Resolution::inside)
            return false;
    }
    return true;
}

bool ArchiveTree::place(const QString &path, Kind kind, const QString &target)
{
    // The folders above: placed as folders, or made as folders by the unpacking.
    const QStringList parts = path.split(QLatin1Char('/'));
    QString above;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        above += (i ? QStringLiteral("/") : QString()) + parts[i];
        const auto found = m_nodes.constFind(above);
        if (found == m_nodes.cend())
            m_nodes.insert(above, Node{Kind::folder, {}});
        else if (found->kind != Kind::folder)
            return false;
    }
    // A folder may be named again, and a file replaced by a file; nothing else is overwritten.
    if (const auto found = m_nodes.constFind(path); found != m_nodes.cend())
        if (found->kind != kind || kind == Kind::link)
            return false;
    m_nodes.insert(path, Node{kind, target});
    if (kind == Kind::link)
        m_links.append(path);
    return true;
}

// Follows a link as the system would, through the entries placed so far: each ".." leaves the
// folder reached, not the one the text names.
ArchiveTree::Resolution ArchiveTree::resolve(const QString &link) const
{
    QStringList reached = folderOf(link).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList pending = partsOf(m_nodes.value(link).target);
    // The system counts the link a path ends at as well as every link on the way to what it
    // names: a chain of 40 links resolves, one of 41 does not.
    int followed = 1;
    qsizetype next = 0;
    while (next < pending.size()) {
        const QString part = pending[next++];
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (reached.isEmpty())
                return Resolution::outside;
            reached.removeLast();
            continue;
        }
        reached.append(part);
        const auto found = m_nodes.constFind(reached.join(QLatin1Char('/')));
        if (found == m_nodes.cend())
            return Resolution::unplaced;
        switch (found->kind) {
        case Kind::folder:
            break;
        case Kind::file:
            // A file in the middle of a path leads nowhere.
            if (next < pending.size())
                return Resolution::unplaced;
            break;
        case Kind::link: {
            if (++followed > maximumLinksFollowed)
                return Resolution::loop;
            reached.removeLast();
            const QStringList rest = pending.mid(next);
            pending = partsOf(found->target) + rest;
            next = 0;
            break;
        }
        }
    }
    return Resolution::inside;
}

} // namespace tarvex
