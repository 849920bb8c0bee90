#pragma once

#include <QString>

namespace tarvex {

// Removes what the update layer unpacked or left behind, however deep and whatever its modes.
//
// The tree is walked through folder descriptors (openat, unlinkat), never through whole paths, so
// a tree deeper than PATH_MAX goes as well as a shallow one; each folder is listed once, so the
// time grows with the size of the tree, however wide; a folder its owner cannot list or write is
// given the owner's bits first. A link is removed as a link, never followed: a link in
// the place of the folder itself goes, and what it points to stays.
class FolderRemoval
{
public:
    // Removes `path` and everything below it. True when nothing is left at `path` (also when there
    // was nothing to remove).
    static bool remove(const QString &path);
};

} // namespace tarvex
