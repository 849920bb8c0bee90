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

// One pass over an open folder: every entry that is not a folder is removed, and the name of the
// first folder found is returned (empty when none is left). Nothing when the folder cannot be read
// or an entry cannot be removed.
bool sweep(int folder, QByteArray *firstFolder)
{
    firstFolder->clear();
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
        if (S_ISDIR(status.st_mode)) {
            if (firstFolder->isEmpty())
                *firstFolder = name;
        } else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT) {
            swept = false;
        }
    }
    ::closedir(entries);
    return swept;
}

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
    // The names of the folders entered below the top; each is left through "..", which is the
    // folder it was entered from since only real folders are entered.
    QList<QByteArray> entered;
    while (true) {
        QByteArray inner;
        if (!sweep(folder, &inner)) {
            ::close(folder);
            return false;
        }
        if (!inner.isEmpty()) {
            struct stat innerStatus
            { };
            const int next =
                ::fstatat(folder, inner.constData(), &innerStatus, AT_SYMLINK_NOFOLLOW) == 0
                    ? openFolder(folder, inner.constData(), innerStatus)
                    : -1;
            ::close(folder);
            if (next < 0)
                return false;
            entered.append(inner);
            folder = next;
            continue;
        }
        if (entered.isEmpty())
            break;
        const int parent = ::openat(folder, "..", folderFlags);
        ::close(folder);
        if (parent < 0 || ::unlinkat(parent, entered.takeLast().constData(), AT_REMOVEDIR) != 0) {
            if (parent >= 0)
                ::close(parent);
            return false;
        }
        folder = parent;
    }
    ::close(folder);
    return ::rmdir(top.constData()) == 0;
}

} // namespace tarvex
