/*
 * Writes a small shell script to act as the opener, has LinkOpener run it as a job on the main
 * executor, and compares two outcomes with the table: the boolean the job yields and the arguments
 * the script wrote to a file. The arguments are read only after the job has finished, and a
 * refused link must leave that list empty as well as yield false.
 */
#include "support/JobResult.h"

#include "support/LinkOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvex;

// Without a portal, links open through xdg-open: its exit status says whether they opened, the
// address reaches it as one argument (no shell reads it), and only web addresses are opened.
class LinkOpenerTest : public QObject
{
    Q_OBJECT
private slots:
    void readsTheOpenersExitStatus_data();
    void readsTheOpenersExitStatus();
};

void LinkOpenerTest::readsTheOpenersExitStatus_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("arguments");
    // The space, the semicolon and $(id) would be split or executed if a shell read the address;
    // the row passes only if the fully encoded form arrives as one line.
    const QUrl web(QStringLiteral("https://example.com/a b?x=1;y=$(id)"));
    const QStringList asked{web.toString(QUrl::FullyEncoded)};
    QTest::newRow("opened") << "exit 0" << web << true << asked;
    QTest::newRow("no method available") << "exit 3" << web << false << asked;
    QTest::newRow("plain http") << "exit 0" << QUrl(QStringLiteral("http://example.com/")) << true
                                << QStringList{QStringLiteral("http://example.com/")};
    QTest::newRow("a local file") << "exit 0" << QUrl(QStringLiteral("file:///etc/passwd")) << false
                                  << QStringList();
    QTest::newRow("a command") << "exit 0" << QUrl(QStringLiteral("javascript:alert(1)")) << false
                               << QStringList();
    QTest::newRow("no opener") << QString() << web << false << QStringList();
}

void LinkOpenerTest::readsTheOpenersExitStatus()
{
    QFETCH(QString, program);
    QFETCH(QUrl, url);
    QFETCH(bool, opened);
    QFETCH(QStringList, arguments);
    QTemporaryDir folder;
    const QString opener = folder.filePath(QStringLiteral("xdg-open"));
    const QString received = folder.filePath(QStringLiteral("arguments"));
    // An empty program writes no script, so the path names no file and opening must yield false.
    if (!program.isEmpty()) {
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + received.toUtf8() + "'\n" +
                     program.toUtf8() + '\n');
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // A connection name that was never registered gives a disconnected bus, which leaves only the
    // script to open the link.
    const LinkOpener links(QDBusConnection(QStringLiteral("tarvex-no-bus")), opener);
    const JobHandle<bool> job = spawn(mainExecutor(), [&] { return links.open(url); });
    QCOMPARE(jobResult(finished(job)), opened);
    QStringList seen;
    QFile written(received);
    if (written.open(QIODevice::ReadOnly))
        seen = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(seen, arguments);
}

QTEST_GUILESS_MAIN(LinkOpenerTest)
#include "tst_link_opener.moc"
