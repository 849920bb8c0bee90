/*
 * Builds archives from lists of entries, unpacks them into a throwaway directory tree and checks
 * both what appears there and what stays untouched. A test fills a Sandbox with the bytes from
 * makeArchive and calls its unpack, which runs UpdateArchive::unpack in another process and turns
 * the status that comes back into a normal return or an UpdateFailure. The table-driven tests pair
 * a list of entries with the expected verdict. After a refusal, leftovers and installedIntact
 * together show that nothing was left behind and that the version beside the destination did not
 * change.
 */
#include "UpdateFixtures.h"

#include "updates/UpdateArchive.h"
#include "updates/UpdateFailure.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvex;

// The test tables keep these types in columns, and addColumn and QFETCH need their meta-types. The
// declarations stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(QList<tarvex::ArchiveEntry>)
Q_DECLARE_METATYPE(tarvex::UpdateFailure::Case)

namespace {

// The updater's own layout: an installed version beside the folder an archive unpacks to, with the
// archive next to them, so that anything written or removed outside that folder shows.
struct Sandbox
{
    // Declared first because the paths below are initialised from it, in declaration order. Its
    // destructor removes the whole tree at the end of a test.
    QTemporaryDir root;
    QString archive = root.filePath(QStringLiteral("update.tar.gz"));
    QString installed = root.filePath(QStringLiteral("versions/1.2.2"));
    // A sibling of the installed version, so a single step up from it is enough to reach 1.2.2.
    // The constructor does not create it, because unpacking into a folder that exists is refused.
    QString destination = root.filePath(QStringLiteral("versions/.incoming-1.3.0"));

    // Creates the versions folder along with the installed one, so the destination has a parent. A
    // file that cannot be opened is passed over here and shows up as a failure in installedIntact,
    // which wants both files with exactly these contents.
    Sandbox()
    {
        QDir().mkpath(installed);
        for (const char *name : {"VERSION", "tarvex"}) {
            QFile file(installed + u'/' + QLatin1String(name));
            if (file.open(QIODevice::WriteOnly))
                file.write("1.2.2\n");
        }
    }

    // Opening for writing truncates, so a second call replaces the archive instead of adding to
    // it; aDeepArchiveLeavesNothing relies on that. A failed QVERIFY returns from this helper, not
    // from the test that called it.
    void write(const QByteArray &bytes)
    {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Unpacks as an ordinary user would, in a child process; a refusal is thrown here as the
    // child met it.
    void unpack(QList<double> *progress = nullptr)
    {
        // An exception cannot cross from one process to another, so the outcome travels as a
        // number: 0 for success, otherwise 1 plus the value of the failure case. The progress
        // fractions come back separately, as raw bytes in this array.
        QByteArray reported;
        const int status = runAsOrdinaryUser(
            root.path(),
            [this](int report) {
                try {
                    UpdateArchive::unpack(archive, destination, QStringLiteral("1.3.0"),
                                          QStringLiteral("bin/tarvex"), [report](double fraction) {
                                              // The double is sent as its plain memory image,
                                              // which works because the same program reads it back
                                              // below. _exit ends the process at once, without
                                              // running destructors or exit handlers that belong
                                              // to the test itself.
                                              if (::write(report, &fraction, sizeof fraction) < 0)
                                                  ::_exit(124);
                                          });
                } catch (const UpdateFailure &failure) {
                    // The added 1 keeps a case whose value is 0 apart from success.
                    return 1 + int(failure.value());
                }
                return 0;
            },
            &reported);
        // The fractions are decoded before a refusal is thrown, so a caller that asked for them
        // has them in either event.
        if (progress) {
            // Takes whole doubles and ignores an incomplete one at the end: with doubles of 8
            // bytes, 20 reported bytes give two fractions and the last 4 are dropped.
            for (qsizetype at = 0; at + qsizetype(sizeof(double)) <= reported.size();
                 at += sizeof(double)) {
                double fraction = 0;
                // Copied instead of read through a cast pointer, since the bytes of a QByteArray
                // are not double objects.
                std::memcpy(&fraction, reported.constData() + at, sizeof fraction);
                progress->append(fraction);
            }
        }
        // rolledBack is the upper bound of the cases that can be passed back. A case with a higher
        // value would end up here as a runtime_error, which the tests do not take for a refusal,
        // so the bound has to follow the enumeration.
        if (status < 0 || status > 1 + int(UpdateFailure::Case::rolledBack))
            throw std::runtime_error("the unpacking did not finish");
        // Undoes the shift made in the child: status 1 is the case with value 0.
        if (status > 0)
            throw UpdateFailure(UpdateFailure::Case(status - 1));
    }

    // The installed version as it was made: both files there with their contents.
    bool installedIntact() const
    {
        for (const char *name : {"VERSION", "tarvex"}) {
            QFile file(installed + u'/' + QLatin1String(name));
            // The link test comes first because opening follows links: a file swapped for a link
            // to an equal copy would otherwise read as intact.
            if (QFileInfo(file).isSymLink() || !file.open(QIODevice::ReadOnly) ||
                file.readAll() != "1.2.2\n")
                return false;
        }
        // The folder itself could also have been swapped for a link through which both files still
        // read correctly.
        return !QFileInfo(installed).isSymLink();
    }

    // Every path in the sandbox but the archive, the versions folder and the installed version.
    QStringList leftovers() const
    {
        // Paths relative to the sandbox root. One that is absent is not reported here; for the
        // installed files that is the work of installedIntact, so the tests of refusals use both.
        static const QStringList expected = {
            QStringLiteral("update.tar.gz"), QStringLiteral("versions"),
            QStringLiteral("versions/1.2.2"), QStringLiteral("versions/1.2.2/VERSION"),
            QStringLiteral("versions/1.2.2/tarvex")};
        QStringList found;
        // Hidden is needed because the destination's name starts with a dot, and System because Qt
        // leaves out dangling links without it. Links to folders are listed but not entered.
        QDirIterator it(root.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(root.path()).relativeFilePath(it.next());
            if (!expected.contains(path))
                found.append(path);
        }
        // The paths themselves are returned, not a yes or no, so that a failed comparison with an
        // empty list can name what was left.
        return found;
    }
};

// The smallest archive these tests expect to be accepted: an executable bin/tarvex and a VERSION
// file naming the version that Sandbox::unpack asks for. Tests add entries to it, or pass another
// version to get a mismatch.
QList<ArchiveEntry> build(const QByteArray &version = "1.3.0\n")
{
    return {ArchiveEntry::folder(QStringLiteral("bin")),
            ArchiveEntry::file(QStringLiteral("bin/tarvex"), "#!/bin/sh\n", 0755),
            ArchiveEntry::file(QStringLiteral("VERSION"), version)};
}

// A chain of `count` links in the folder "c" ending at a file, "c/l0" first: each link is read
// before the one it names, so the chain is judged once the whole archive is read.
QList<ArchiveEntry> linkChain(int count)
{
    // For a count of 3 this gives c/l0 -> l1, c/l1 -> l2, c/l2 -> f and then the file c/f. Targets
    // are relative to the folder the link is in, hence no "c/" in them. The folder "c" has no
    // entry of its own.
    QList<ArchiveEntry> chain;
    // Makes all links but the last, which has a different target. With a count of 1 the loop does
    // not run and c/l0 names the file directly.
    for (int i = 0; i + 1 < count; ++i)
        chain << ArchiveEntry::symlink(QStringLiteral("c/l%1").arg(i),
                                       QStringLiteral("l%1").arg(i + 1));
    chain << ArchiveEntry::symlink(QStringLiteral("c/l%1").arg(count - 1), QStringLiteral("f"))
          << ArchiveEntry::file(QStringLiteral("c/f"), "end");
    return chain;
}

// A chain of `count` links that each name the next as a folder ("n0" -> "n1/." -> ... -> "d"),
// so the system follows each one in the middle of the path of the one before. The last link comes
// first, so every link is judged as it is read.
QList<ArchiveEntry> nestedLinkChain(int count)
{
    QList<ArchiveEntry> chain{ArchiveEntry::folder(QStringLiteral("c/d"))};
    // For a count of 3 the order is c/n2 -> d, c/n1 -> n2/., c/n0 -> n1/. and each target already
    // exists when its link is read.
    chain << ArchiveEntry::symlink(QStringLiteral("c/n%1").arg(count - 1), QStringLiteral("d"));
    for (int i = count - 2; i >= 0; --i)
        chain << ArchiveEntry::symlink(QStringLiteral("c/n%1").arg(i),
                                       QStringLiteral("n%1/.").arg(i + 1));
    return chain;
}

mode_t modeOf(const QString &path)
{
    struct stat status
    { };
    // lstat reports on the path itself, not on what a link leads to. The mask drops the file type
    // and keeps permissions, set-id and sticky bits. A path that cannot be examined gives a value
    // no masked mode can equal, so a comparison with a real mode fails.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                      : mode_t(-1);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data first fills the table
// for the slot of the same name.
class UpdateArchiveTest : public QObject
{
    Q_OBJECT
private slots:
    void unpacksABuild();
    void refusesHostileAndWrongArchives_data();
    void refusesHostileAndWrongArchives();
    void judgesLinksAsTheSystemFollowsThem_data();
    void judgesLinksAsTheSystemFollowsThem();
    void refusesAnExistingDestination();
    void aDeepArchiveLeavesNothing();
};

void UpdateArchiveTest::unpacksABuild()
{
    Sandbox sandbox;
    QList<ArchiveEntry> entries = build();
    // Each entry feeds a check below. The big file is reached by its own name, by a link beside
    // it, and by a hard link seen through the linked folder bin/lib. The set-id file is written
    // with a leading "./" and without entries for its parent folders, yet is expected at
    // share/tarvex/setuid.
    entries << ArchiveEntry::folder(QStringLiteral("lib"))
            << ArchiveEntry::file(QStringLiteral("lib/libtarvex.so.1.3"), QByteArray(70000, 'x'))
            << ArchiveEntry::symlink(QStringLiteral("lib/libtarvex.so.1"),
                                     QStringLiteral("libtarvex.so.1.3"))
            << ArchiveEntry::symlink(QStringLiteral("bin/lib"), QStringLiteral("../lib"))
            << ArchiveEntry::hardlink(QStringLiteral("lib/copy"),
                                      QStringLiteral("lib/libtarvex.so.1.3"))
            << ArchiveEntry::file(QStringLiteral("./share/tarvex/setuid"), "x", 04755)
            // A link read before what it names.
            << ArchiveEntry::symlink(QStringLiteral("lib/early"), QStringLiteral("later/data"))
            << ArchiveEntry::file(QStringLiteral("lib/later/data"), "later")
            // A folder its owner could not list, holding links that stay inside through a link.
            << ArchiveEntry{ArchiveEntry::Type::folder, QStringLiteral("h"), {}, {}, 0111}
            << ArchiveEntry::symlink(QStringLiteral("h/s"), QStringLiteral("."))
            << ArchiveEntry::file(QStringLiteral("h/lib/real"), "real")
            << ArchiveEntry::symlink(QStringLiteral("h/lib/libx.so"),
                                     QStringLiteral("../s/lib/real"));
    sandbox.write(makeArchive(entries));
    QList<double> progress;

    sandbox.unpack(&progress);

    const QDir top(sandbox.destination);
    QVERIFY(QFileInfo(top.filePath("bin/tarvex")).isExecutable());
    QCOMPARE(QFileInfo(top.filePath("lib/libtarvex.so.1.3")).size(), 70000);
    // canonicalFilePath is empty for a file that does not exist, so equality also shows that the
    // target was written.
    QCOMPARE(QFileInfo(top.filePath("lib/libtarvex.so.1")).symLinkTarget(),
             QFileInfo(top.filePath("lib/libtarvex.so.1.3")).canonicalFilePath());
    // Goes through two kinds of link at once: bin/lib leads to lib, where copy is a hard link to
    // the big file.
    QCOMPARE(QFileInfo(top.filePath("bin/lib/copy")).size(), 70000);
    // Set-id bits are never restored from an archive.
    struct stat status
    { };
    QCOMPARE(::stat(QFile::encodeName(top.filePath("share/tarvex/setuid")).constData(), &status),
             0);
    QCOMPARE(status.st_mode & S_ISUID, 0u);
    QCOMPARE(QFileInfo(top.filePath("lib/early")).symLinkTarget(),
             QFileInfo(top.filePath("lib/later/data")).canonicalFilePath());
    // Every folder is open to its owner, whatever the archive said.
    QCOMPARE(::stat(QFile::encodeName(top.filePath("h")).constData(), &status), 0);
    // The entry said 0111, which gives the owner no right to list or write; all three owner bits
    // are expected here.
    QCOMPARE(status.st_mode & S_IRWXU, mode_t(S_IRWXU));
    // From h/lib the target ../s/lib/real goes up to h, through s back to h itself, and down to
    // h/lib/real. It stays inside although it passes through another link.
    QFile hidden(top.filePath("h/lib/libx.so"));
    QVERIFY(hidden.open(QIODevice::ReadOnly));
    QCOMPARE(hidden.readAll(), "real");
    QVERIFY(sandbox.installedIntact());
    QVERIFY(!progress.isEmpty());
    // Fractions may repeat but not fall, and the last one has to be a full 1.
    QCOMPARE(progress.constLast(), 1.0);
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
}

// Rows made with the helper below add entries to a build that would be accepted alone, so the
// refusal is down to the additions. Rows with a list of their own change the basic parts: the top
// folder, VERSION or the program.
void UpdateArchiveTest::refusesHostileAndWrongArchives_data()
{
    QTest::addColumn<QList<ArchiveEntry>>("entries");
    QTest::addColumn<UpdateFailure::Case>("failure");

    const auto invalid = UpdateFailure::archiveInvalid;
    const auto mismatch = UpdateFailure::versionMismatch;
    const auto with = [](QList<ArchiveEntry> extra) { return build() + extra; };

    // The target is outside the sandbox, where leftovers does not look, so the test body checks
    // for this file by name.
    QTest::newRow("an absolute path")
        << with({ArchiveEntry::file(QStringLiteral("/tmp/tarvex-evil"), "x")}) << invalid;
    QTest::newRow("a .. at the start")
        << with({ArchiveEntry::file(QStringLiteral("../evil"), "x")}) << invalid;
    // One step down and two up: the path starts inside a folder of the archive but ends beside the
    // destination.
    QTest::newRow("a .. in the middle")
        << with({ArchiveEntry::file(QStringLiteral("bin/../../evil"), "x")}) << invalid;
    // From bin the three steps lead to the destination, to the versions folder and to the sandbox
    // root.
    QTest::newRow("a link leading out")
        << with({ArchiveEntry::symlink(QStringLiteral("bin/out"), QStringLiteral("../../.."))})
        << invalid;
    QTest::newRow("an absolute link")
        << with({ArchiveEntry::symlink(QStringLiteral("etc"), QStringLiteral("/etc"))}) << invalid;
    // The link itself stays inside, and so would the file, as bin/evil. Writing through any link
    // is refused, wherever it leads.
    QTest::newRow("a file written through a link")
        << with({ArchiveEntry::symlink(QStringLiteral("up"), QStringLiteral("bin")),
                 ArchiveEntry::file(QStringLiteral("up/evil"), "x")})
        << invalid;
    // Read as text, t/s/.. is just t, which is inside. Followed by the system, t/s is the top
    // folder and the last step leaves it, so the links have to be followed and not merely tidied
    // up as text.
    QTest::newRow("a chain of links leading out")
        << with({ArchiveEntry::folder(QStringLiteral("t")),
                 ArchiveEntry::symlink(QStringLiteral("t/s"), QStringLiteral("..")),
                 ArchiveEntry::symlink(QStringLiteral("u"), QStringLiteral("t/s/.."))})
        << invalid;
    // A hard link names its file from the top of the archive, not from its own folder, so the
    // first ".." already leaves.
    QTest::newRow("a hard link to a file outside")
        << with({ArchiveEntry::hardlink(QStringLiteral("passwd"),
                                        QStringLiteral("../../etc/passwd"))})
        << invalid;
    QTest::newRow("a hard link to an absolute path")
        << with({ArchiveEntry::hardlink(QStringLiteral("passwd"), QStringLiteral("/etc/passwd"))})
        << invalid;
    // Entries that name the folder itself would replace it, and a refusal then cleaned up through
    // what replaced it.
    QTest::newRow("the top as a link to itself")
        << QList<ArchiveEntry>{ArchiveEntry::symlink(QStringLiteral("."), QStringLiteral("."))}
        << invalid;
    // Put in place of the destination, the link would resolve beside it, to the installed version,
    // and a clean-up going through it would empty that folder.
    QTest::newRow("the top as a link to the installed version")
        << QList<ArchiveEntry>{ArchiveEntry::symlink(QStringLiteral("."), QStringLiteral("1.2.2"))}
        << invalid;
    // Each part is a single dot, so the path comes down to the top folder itself.
    QTest::newRow("the top as a file")
        << QList<ArchiveEntry>{ArchiveEntry::file(QStringLiteral("././."), "x")} << invalid;
    QTest::newRow("the top as a folder")
        << QList<ArchiveEntry>{ArchiveEntry::folder(QStringLiteral("./")),
                               ArchiveEntry::file(QStringLiteral("./VERSION"), "1.3.0")}
        << invalid;
    // The target passes through the link itself, so following it never ends.
    QTest::newRow("a link loop") << with({ArchiveEntry::symlink(QStringLiteral("d"),
                                                                QStringLiteral("d/../d"))})
                                 << invalid;
    // Folders the owner cannot list hide nothing: every entry is judged as it is read.
    const auto hidden = [&](int mode, QList<ArchiveEntry> inside) {
        // The folder entry precedes its contents, so its mode is already known when they are read.
        return with(
            QList<ArchiveEntry>{{ArchiveEntry::Type::folder, QStringLiteral("h"), {}, {}, mode}} +
            inside);
    };
    // From h/lib the target goes up to h, through s to h again, then to the top, to the versions
    // folder and into 1.2.2. Tidied as text it would be 1.2.2/VERSION under the top, which looks
    // harmless; only following s shows that it leaves.
    const QList<ArchiveEntry> throughItself = {
        ArchiveEntry::folder(QStringLiteral("h/lib")),
        ArchiveEntry::symlink(QStringLiteral("h/s"), QStringLiteral(".")),
        ArchiveEntry::symlink(QStringLiteral("h/lib/libx.so"),
                              QStringLiteral("../s/../../1.2.2/VERSION"))};
    QTest::newRow("a link to the installed version in a folder of mode 0111")
        << hidden(0111, throughItself) << invalid;
    QTest::newRow("a link to the installed version in a folder of mode 0000")
        << hidden(0000, throughItself) << invalid;
    // 0111 lets the owner enter but not list or write, 0000 allows nothing, and 0300 allows
    // writing and entering but still no listing. The verdict has to be the same for all three.
    QTest::newRow("a link to the installed version in a folder of mode 0300")
        << hidden(0300, throughItself) << invalid;
    QTest::newRow("a link loop in a folder of mode 0111")
        << hidden(0111, {ArchiveEntry::symlink(QStringLiteral("h/d"), QStringLiteral("d/../d"))})
        << invalid;
    // Nothing in the archive creates h/none, so the link would lead nowhere once everything is
    // read.
    QTest::newRow("a dangling link in a folder of mode 0111")
        << hidden(0111, {ArchiveEntry::symlink(QStringLiteral("h/gone"), QStringLiteral("none"))})
        << invalid;
    // When x is read, a/s is not there yet. Only with a/s known to be a itself does the target
    // climb to the versions folder and reach the installed version.
    QTest::newRow("a link leading out through a link read after it")
        << with({ArchiveEntry::symlink(QStringLiteral("x"), QStringLiteral("a/s/../../1.2.2")),
                 ArchiveEntry::folder(QStringLiteral("a")),
                 ArchiveEntry::symlink(QStringLiteral("a/s"), QStringLiteral("."))})
        << invalid;
    // In its own folder the link leads to a/b, which is inside. The same link under the name l2 at
    // the top would lead to b beside the destination.
    QTest::newRow("a hard link to a link, read from another folder")
        << with({ArchiveEntry::folder(QStringLiteral("a/b")),
                 ArchiveEntry::symlink(QStringLiteral("a/b/l"), QStringLiteral("../b")),
                 ArchiveEntry::hardlink(QStringLiteral("l2"), QStringLiteral("a/b/l"))})
        << invalid;
    QTest::newRow("an entry below a file") << with({ArchiveEntry::file(QStringLiteral("f"), "x"),
                                                    ArchiveEntry::file(QStringLiteral("f/x"), "x")})
                                           << invalid;
    // Letting the folder take the link's place would change where paths through l lead after they
    // have been judged.
    QTest::newRow("a link replaced by a folder")
        << with({ArchiveEntry::symlink(QStringLiteral("l"), QStringLiteral("bin")),
                 ArchiveEntry::folder(QStringLiteral("l"))})
        << invalid;
    // The name has one character less than the limit and "/f" adds two, so the path is exactly one
    // over.
    QTest::newRow("a path longer than any build needs")
        << with({ArchiveEntry::file(
               QString(UpdateArchive::maximumPathLength - 1, u'a') + QStringLiteral("/f"), "x")})
        << invalid;
    // The target resolves to bin, an existing folder, so its length is the one thing wrong with
    // it.
    QTest::newRow("a link target longer than any build needs")
        << with({ArchiveEntry::symlink(
               QStringLiteral("l"),
               QStringLiteral("./").repeated(UpdateArchive::maximumPathLength / 2) + "bin")})
        << invalid;
    QTest::newRow("another version") << build("1.4.0\n") << mismatch;
    // An ordinary user cannot remove entries from a folder of mode 0500 without changing its mode
    // first. The refusal still has to clear everything, which would prove little if run as root,
    // where mode bits do not hold.
    QTest::newRow("another version in a read-only folder")
        << build("1.4.0\n") +
               QList<ArchiveEntry>{
                   {ArchiveEntry::Type::folder, QStringLiteral("locked"), {}, {}, 0500},
                   ArchiveEntry::file(QStringLiteral("locked/inner/data"), "x")}
        << mismatch;
    // The numbers are not treated as equal: 1.3 does not stand for 1.3.0.
    QTest::newRow("the version written shorter") << build("1.3\n") << mismatch;
    QTest::newRow("no VERSION") << QList<ArchiveEntry>{ArchiveEntry::file(
                                       QStringLiteral("bin/tarvex"), "x", 0755)}
                                << mismatch;
    // Read through the link the version would match and the program is present, so what is refused
    // is VERSION not being a plain file.
    QTest::newRow("VERSION as a link")
        << QList<ArchiveEntry>{ArchiveEntry::file(QStringLiteral("bin/tarvex"), "x", 0755),
                               ArchiveEntry::file(QStringLiteral("v"), "1.3.0"),
                               ArchiveEntry::symlink(QStringLiteral("VERSION"),
                                                     QStringLiteral("v"))}
        << mismatch;
    QTest::newRow("no program") << QList<ArchiveEntry>{ArchiveEntry::file(QStringLiteral("VERSION"),
                                                                          "1.3.0")}
                                << invalid;
    // Mode 0644 has no execute bit for anyone.
    QTest::newRow("a program that cannot run")
        << QList<ArchiveEntry>{ArchiveEntry::file(QStringLiteral("VERSION"), "1.3.0"),
                               ArchiveEntry::file(QStringLiteral("bin/tarvex"), "x", 0644)}
        << invalid;
}

void UpdateArchiveTest::refusesHostileAndWrongArchives()
{
    QFETCH(QList<ArchiveEntry>, entries);
    QFETCH(UpdateFailure::Case, failure);
    Sandbox sandbox;
    sandbox.write(makeArchive(entries));

    // Stays empty if the archive is accepted, so the last comparison fails for a missing refusal
    // as well as for a wrong one. The state of the disk is checked before it, so damage is
    // reported ahead of a wrong case.
    std::optional<UpdateFailure::Case> refusal;
    try {
        sandbox.unpack();
    } catch (const UpdateFailure &error) {
        refusal = error.value();
    }
    QVERIFY(sandbox.installedIntact());
    QCOMPARE(sandbox.leftovers(), QStringList());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/tarvex-evil")));
    QCOMPARE(refusal, std::optional(failure));
}

// Symbolic and hard links: what is read leaves a tree in which every link resolves and every mode
// is the one its own entry gave; the rest is refused.
void UpdateArchiveTest::judgesLinksAsTheSystemFollowsThem_data()
{
    QTest::addColumn<QList<ArchiveEntry>>("entries");
    QTest::addColumn<bool>("read");

    const auto with = [](QList<ArchiveEntry> extra) { return build() + extra; };
    // The system follows at most 40 links in one path, the one it starts from included.
    QTest::newRow("a chain of 40 links") << with(linkChain(40)) << true;
    // Opening c/l0 follows l0 to l40, which is 41 links and one too many.
    QTest::newRow("a chain of 41 links") << with(linkChain(41)) << false;
    QTest::newRow("a chain of 42 links") << with(linkChain(42)) << false;
    QTest::newRow("a nested chain of 40 links") << with(nestedLinkChain(40)) << true;
    QTest::newRow("a nested chain of 41 links") << with(nestedLinkChain(41)) << false;
    // The added link counts too: x and the 39 behind it make 40. In the next row the chain of 40
    // would be accepted alone and x takes it over the limit.
    QTest::newRow("a link to a chain of 39 links")
        << with(linkChain(39) << ArchiveEntry::symlink(QStringLiteral("x"), QStringLiteral("c/l0")))
        << true;
    QTest::newRow("a link to a chain of 40 links")
        << with(linkChain(40) << ArchiveEntry::symlink(QStringLiteral("x"), QStringLiteral("c/l0")))
        << false;

    // A hard link names a file and carries nothing of its own; one with data would have it
    // written over what it names, or dropped and its mode set through a link.
    const ArchiveEntry folder = ArchiveEntry::folder(QStringLiteral("d"));
    // The test body expects exactly these contents and this mode behind every accepted hard link,
    // so a new accepted row has to link to this entry or change that check.
    const ArchiveEntry file = ArchiveEntry::file(QStringLiteral("f"), "file", 0640);
    const ArchiveEntry toFolder = ArchiveEntry::symlink(QStringLiteral("l"), QStringLiteral("d"));
    const ArchiveEntry helper = ArchiveEntry::file(QStringLiteral("bin/helper"), "x", 0755);
    const ArchiveEntry toHelper =
        ArchiveEntry::symlink(QStringLiteral("l"), QStringLiteral("bin/helper"));
    QTest::newRow("a hard link to a file")
        << with({file, ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("f"))}) << true;
    QTest::newRow("a hard link with data to a file")
        << with({file, ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("f"), "other")})
        << false;
    QTest::newRow("a hard link to a folder")
        << with({folder, ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("d"))})
        << false;
    QTest::newRow("a hard link with data to a folder")
        << with({folder, ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("d"), "x")})
        << false;
    QTest::newRow("a hard link to a link")
        << with(
               {folder, toFolder, ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("l"))})
        << false;
    // Here h would be a second name for the link l. Setting the mode through it would put 0000 on
    // the folder d and shut it.
    QTest::newRow("a hard link of mode 0000 with data to a link to a folder")
        << with({folder, toFolder,
                 ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("l"), "x", 0000)})
        << false;
    // Through the link the mode 0600 would land on bin/helper and take away its execute bits.
    QTest::newRow("a hard link of mode 0600 with data to a link to a program")
        << with({helper, toHelper,
                 ArchiveEntry::hardlink(QStringLiteral("h"), QStringLiteral("l"), "x", 0600)})
        << false;
}

void UpdateArchiveTest::judgesLinksAsTheSystemFollowsThem()
{
    QFETCH(QList<ArchiveEntry>, entries);
    QFETCH(bool, read);
    Sandbox sandbox;
    sandbox.write(makeArchive(entries));

    // The refused rows check for an UpdateFailure of any case; which case applies is left to the
    // other table.
    if (!read) {
        QVERIFY_THROWS_EXCEPTION(UpdateFailure, sandbox.unpack());
        QCOMPARE(sandbox.leftovers(), QStringList());
        QVERIFY(sandbox.installedIntact());
        return;
    }
    sandbox.unpack();
    QDirIterator it(sandbox.destination, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status
        { };
        QVERIFY2(::stat(QFile::encodeName(path).constData(), &status) == 0,
                 qPrintable(path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno))));
        if (S_ISDIR(status.st_mode))
            QCOMPARE(status.st_mode & S_IRWXU, mode_t(S_IRWXU));
    }
    // No added link may change the mode of the program.
    QCOMPARE(modeOf(sandbox.destination + QStringLiteral("/bin/tarvex")), mode_t(0755));
    for (const ArchiveEntry &entry : entries) {
        if (entry.type == ArchiveEntry::Type::hardlink) {
            QFile linked(sandbox.destination + u'/' + entry.path);
            QVERIFY(linked.open(QIODevice::ReadOnly));
            QCOMPARE(linked.readAll(), "file");
            // A hard link shares its mode with the file it names, so a mode applied from the
            // link's own entry would show here as something other than 0640.
            QCOMPARE(modeOf(linked.fileName()), mode_t(0640));
        }
    }
}

// The archive is good, so the refusal comes from the folder being there already.
void UpdateArchiveTest::refusesAnExistingDestination()
{
    Sandbox sandbox;
    sandbox.write(makeArchive(build()));
    QVERIFY(QDir().mkpath(sandbox.destination));
    QFile kept(sandbox.destination + QStringLiteral("/kept"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();

    QVERIFY_THROWS_EXCEPTION(UpdateFailure, sandbox.unpack());
    // A refusal clears up what the unpacking made, but not a folder it found in place.
    QVERIFY(kept.exists());

    // Not an archive at all.
    Sandbox garbage;
    garbage.write(QByteArray(4096, '\x17'));
    QVERIFY_THROWS_EXCEPTION(UpdateFailure, garbage.unpack());
    QCOMPARE(garbage.leftovers(), QStringList());
}

void UpdateArchiveTest::aDeepArchiveLeavesNothing()
{
    Sandbox sandbox;
    // Folders nested until their path is longer than the system's PATH_MAX, and a file below.
    QList<ArchiveEntry> deep = build();
    QString path = QStringLiteral("d");
    // The path grows by two characters a round: 1, 3, 5 and so on. With a PATH_MAX of 4096 the
    // last folder entry has 4095 characters and the file below ends at 4099. Once the destination
    // is put in front, such folders cannot be reached by one full path, neither to create nor to
    // remove them.
    while (path.size() <= PATH_MAX) {
        deep << ArchiveEntry::folder(path);
        path += QStringLiteral("/d");
    }
    deep << ArchiveEntry::file(path + QStringLiteral("/f"), "x");
    sandbox.write(makeArchive(deep));

    QVERIFY_THROWS_EXCEPTION(UpdateFailure, sandbox.unpack());
    QCOMPARE(sandbox.leftovers(), QStringList());
    QVERIFY(sandbox.installedIntact());

    // The same version then unpacks from a good archive.
    sandbox.write(makeArchive(build()));
    // This also shows the clean-up was complete, because a destination still in place would be
    // refused.
    sandbox.unpack();
    QFile version(sandbox.destination + QStringLiteral("/VERSION"));
    QVERIFY(version.open(QIODevice::ReadOnly));
    QCOMPARE(version.readAll(), "1.3.0\n");
}

// Supplies a main with a QCoreApplication and no display. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(UpdateArchiveTest)
#include "tst_update_archive.moc"
