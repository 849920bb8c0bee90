#pragma once

#include <QString>

namespace tarvex {

// The user's lesson records, settings and caches are readable by the user alone: folders 0700
// and files 0600, whatever the umask the application was started with. Set explicitly where each
// is made rather than through the process umask, which programs started from here (the browser
// above all) would inherit.
class PrivateFiles
{
public:
    // Makes `path` (and missing parents) and leaves the folder itself 0700, also when it existed
    // with wider permissions. False only when it cannot be made.
    static bool makeFolder(const QString &path);

    // Leaves the file at `path` 0600 when it exists; false when it exists and cannot be changed.
    static bool restrict(const QString &path);

    // Leaves the folder at `path` and everything in it private (folders 0700, files 0600), for
    // what others write into the application's folders with the process umask (Qt's QML cache).
    static void restrictTree(const QString &path);
};

} // namespace tarvex
