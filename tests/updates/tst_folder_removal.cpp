#include "UpdateFixtures.h"

#include "updates/FolderRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace tarvex;

Q_DECLARE_METATYPE(QList<tarvex::ArchiveEntry>)

namespace {

// Written in a link's target, the folder beside the removed one that must stay as it is.
const QString outsideMark = QStringLiteral("@outside");

// Makes `entry` below the open folder `top`, walking its path one folder at a time (so a path
// longer than PATH_MAX is made too) and making the folders on the way. False on any failure.
bool plant(int top, const ArchiveEntry &entry, const QString &outside)
{
    const QList<QByteArray> parts = QFile::encodeName(entry.path).split('/');
    int folder = ::dup(top);
    for (qsizetype i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
        ::mkdirat(folder, parts[i].constData(), 0700);
        const int next =
            ::openat(folder, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return false;
    const char *name = parts.last().constData();
    bool made = false;
    switch (entry.type) {
    case ArchiveEntry::Type::folder:
        // Named again after what is in it, to be closed once it holds it.
        made = ::mkdirat(folder, name, 0700) == 0 || errno == EEXIST;
        break;
    case ArchiveEntry::Type::file: {
        const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        made = file >= 0 && ::write(file, entry.contents.constData(),
                                    size_t(entry.contents.size())) == entry.contents.size();
        if (file >= 0)
            ::close(file);
        break;
    }
    case ArchiveEntry::Type::symlink: {
        QString target = entry.target;
        target.replace(outsideMark, outside);
        made = ::symlinkat(QFile::encodeName(target).constData(), folder, name) == 0;
        break;
    }
    case ArchiveEntry::Type::hardlink:
        break;
    }
    // Modes last: a folder closed to its owner takes nothing more.
    if (made && entry.type != ArchiveEntry::Type::symlink)
        made = ::fchmodat(folder, name, mode_t(entry.mode), 0) == 0;
    ::close(folder);
    return made;
}

// A tree as an update leaves it, with what lies outside: the folder "outside", holding a file and
// a folder with a file, all of modes the removal has no reason to change.
struct Sandbox
{
    QTemporaryDir root;
    QString top = root.filePath(QStringLiteral("tree"));
    QString outside = root.filePath(QStringLiteral("outside"));

    Sandbox()
    {
        QDir().mkpath(outside + QStringLiteral("/dir"));
        for (const char *name : {"keep", "dir/keep"}) {
            QFile file(outside + u'/' + QLatin1String(name));
            if (file.open(QIODevice::WriteOnly))
                file.write("kept");
            ::chmod(QFile::encodeName(file.fileName()).constData(), 0400);
        }
        ::chmod(QFile::encodeName(outside + QStringLiteral("/dir")).constData(), 0500);
    }

    ~Sandbox() { ::chmod(QFile::encodeName(outside + QStringLiteral("/dir")).constData(), 0700); }

    bool outsideIntact() const
    {
        for (const auto &[name, mode] :
             {std::pair{"keep", 0400}, {"dir/keep", 0400}, {"dir", 0500}}) {
            const QString path = outside + u'/' + QLatin1String(name);
            struct stat status
            { };
            if (::lstat(QFile::encodeName(path).constData(), &status) != 0 ||
                (status.st_mode & 07777) != mode_t(mode))
                return false;
            QFile file(path);
            if (!S_ISDIR(status.st_mode) &&
                (!file.open(QIODevice::ReadOnly) || file.readAll() != "kept"))
                return false;
        }
        return true;
    }
};

QString deepPath()
{
    QString path = QStringLiteral("d");
    while (path.size() <= PATH_MAX)
        path += QStringLiteral("/d");
    return path;
}

} // namespace

// The update layer's removal of what it unpacked: everything below the folder goes, as an
// ordinary user, whatever the modes and however wide or deep, and nothing a link names is touched.
class FolderRemovalTest : public QObject
{
    Q_OBJECT
private slots:
    void removesTheTreeAndNothingElse_data();
    void removesTheTreeAndNothingElse();
};

void FolderRemovalTest::removesTheTreeAndNothingElse_data()
{
    // "top" is how the tree starts: a folder, a link to the outside folder, or nothing at all.
    QTest::addColumn<QString>("top");
    QTest::addColumn<QList<ArchiveEntry>>("entries");

    const QList<ArchiveEntry> none;
    QTest::newRow("nothing there") << "none" << none;
    QTest::newRow("an empty folder") << "folder" << none;
    QTest::newRow("the top as a link to a folder outside") << "link" << none;

    QList<ArchiveEntry> wide{ArchiveEntry::file(QStringLiteral("f"), "x")};
    for (int i = 0; i < 300; ++i) {
        const QString folder = QStringLiteral("w%1").arg(i);
        wide << ArchiveEntry::file(folder + QStringLiteral("/f"), "x")
             << ArchiveEntry::folder(folder + QStringLiteral("/inner"))
             << ArchiveEntry::symlink(folder + QStringLiteral("/l"), QStringLiteral("inner"));
    }
    QTest::newRow("folders, files and links side by side") << "folder" << wide;

    QList<ArchiveEntry> closed;
    for (const int mode : {0000, 0100, 0300, 0500}) {
        const QString folder = QStringLiteral("m%1").arg(mode, 4, 8, QLatin1Char('0'));
        closed << ArchiveEntry::file(folder + QStringLiteral("/inner/f"), "x")
               << ArchiveEntry{ArchiveEntry::Type::folder,
                               folder + QStringLiteral("/inner"),
                               {},
                               {},
                               mode}
               << ArchiveEntry{ArchiveEntry::Type::folder, folder, {}, {}, mode};
    }
    QTest::newRow("folders their owner cannot list, enter or write") << "folder" << closed;

    QTest::newRow("links to what lies outside")
        << "folder"
        << QList<ArchiveEntry>{
               ArchiveEntry::symlink(QStringLiteral("absolute"), outsideMark),
               ArchiveEntry::symlink(QStringLiteral("relative"), QStringLiteral("../outside/dir")),
               ArchiveEntry::symlink(QStringLiteral("a/file"),
                                     outsideMark + QStringLiteral("/keep")),
               ArchiveEntry::symlink(QStringLiteral("a/b/up"), QStringLiteral("../../..")),
               ArchiveEntry{ArchiveEntry::Type::folder, QStringLiteral("a/b"), {}, {}, 0000}};

    QTest::newRow("folders nested beyond PATH_MAX")
        << "folder"
        << QList<ArchiveEntry>{
               ArchiveEntry::file(deepPath() + QStringLiteral("/f"), "x"),
               ArchiveEntry::symlink(deepPath() + QStringLiteral("/l"), outsideMark)};
}

void FolderRemovalTest::removesTheTreeAndNothingElse()
{
    QFETCH(QString, top);
    QFETCH(QList<ArchiveEntry>, entries);
    Sandbox sandbox;
    QVERIFY(sandbox.outsideIntact());

    // The tree is made and removed by the same ordinary user, as the updater makes and removes it.
    const int status = runAsOrdinaryUser(sandbox.root.path(), [&](int) {
        const QByteArray path = QFile::encodeName(sandbox.top);
        if (top == QLatin1String("link") &&
            ::symlink(QFile::encodeName(sandbox.outside).constData(), path.constData()) != 0)
            return 2;
        if (top == QLatin1String("folder")) {
            if (::mkdir(path.constData(), 0700) != 0)
                return 2;
            const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
            for (const ArchiveEntry &entry : entries) {
                if (!plant(folder, entry, sandbox.outside))
                    return 2;
            }
            ::close(folder);
        }
        if (!FolderRemoval::remove(sandbox.top))
            return 1;
        struct stat left
        { };
        return ::lstat(path.constData(), &left) != 0 && errno == ENOENT ? 0 : 3;
    });

    QCOMPARE(status, 0);
    QVERIFY(sandbox.outsideIntact());
}

QTEST_GUILESS_MAIN(FolderRemovalTest)
#include "tst_folder_removal.moc"
