#include "updates/FolderRemoval.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t ownerBits = S_IRWXU;

// Opens the folder `name` inside `parent`, first giving the owner the right to list and empty it.
int openFolder(int parent, const char *name, const struct stat &status)
{
    if ((status.st_mode & ownerBits) != ownerBits &&
        ::fchmodat(parent, name, (status.st_mode & 07777) | ownerBits, 0) != 0)
        return -1;
    return ::openat(parent, name, folderFlags);
}

// Lists an open folder once: every entry that is not a folder is removed, and the names of the
// folders in it are added to `folders`. False when the folder cannot be read or an entry cannot be
// removed.
bool sweep(int folder, QList<QByteArray> *folders)
{
    const int listing = ::openat(folder, ".", folderFlags);
    if (listing < 0)
        return false;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return false;
    }
    bool swept = true;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status
        { };
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            swept = errno == ENOENT && swept;
            continue;
        }
        if (S_ISDIR(status.st_mode))
            folders->append(name);
        else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
            swept = false;
    }
    ::closedir(entries);
    return swept;
}

// A folder entered on the way down: its name in the folder above, and the folders listed in it
// that are still to be removed.
struct Level
{
    QByteArray name;
    QList<QByteArray> inner;
};

} // namespace

bool FolderRemoval::remove(const QString &path)
{
    const QByteArray top = QFile::encodeName(path);
    struct stat status
    { };
    if (::lstat(top.constData(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(top.constData()) == 0;

    int folder = openFolder(AT_FDCWD, top.constData(), status);
    if (folder < 0)
        return false;
    // Each folder is listed once, when it is entered, and removed once the folders listed in it
    // are: listing a folder again after each of its folders went would make a wide tree cost the
    // square of its width. Only the innermost folder is open, so a tree deeper than the number of
    // descriptors a process may hold goes too; each is left through "..", which is the folder it
    // was entered from since only real folders are entered.
    QList<Level> levels{Level{}};
    bool removed = sweep(folder, &levels.last().inner);
    while (removed) {
        if (!levels.last().inner.isEmpty()) {
            const QByteArray inner = levels.last().inner.takeLast();
            struct stat innerStatus
            { };
            if (::fstatat(folder, inner.constData(), &innerStatus, AT_SYMLINK_NOFOLLOW) != 0) {
                removed = errno == ENOENT;
                continue;
            }
            // Whatever took the folder's place since it was listed goes as it is.
            if (!S_ISDIR(innerStatus.st_mode)) {
                removed = ::unlinkat(folder, inner.constData(), 0) == 0 || errno == ENOENT;
                continue;
            }
            const int next = openFolder(folder, inner.constData(), innerStatus);
            if (next < 0) {
                removed = false;
                continue;
            }
            ::close(folder);
            folder = next;
            levels.append(Level{inner, {}});
            removed = sweep(folder, &levels.last().inner);
            continue;
        }
        if (levels.size() == 1)
            break;
        const int parent = ::openat(folder, "..", folderFlags);
        if (parent < 0) {
            removed = false;
            continue;
        }
        ::close(folder);
        folder = parent;
        removed = ::unlinkat(folder, levels.takeLast().name.constData(), AT_REMOVEDIR) == 0;
    }
    ::close(folder);
    return removed && ::rmdir(top.constData()) == 0;
}

} // namespace tarvex
