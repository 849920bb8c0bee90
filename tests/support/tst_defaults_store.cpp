/*
 * Checks a settings store that keeps typed values in a JSON file, with an in-memory store as the
 * reference for how the typed getters answer. The usual pattern is to write through one store and
 * open a second one on the same path, as a restarted application would. The failure tests damage
 * the file or break off a write, and then check that the old bytes survive and that the store
 * stays usable. One test starts this same program again as a child process that kills itself in
 * the middle of a write.
 */
#include "support/JsonFileDefaultsStore.h"
#include "support/MemoryDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>

using namespace tarvex;

namespace {

// Names the environment variable that tells a run of this program to act as the writer to be
// killed, and carries the path to write to.
const char *killWriterVariable = "TARVEX_TEST_KILL_WRITER_PATH";

// Gives empty bytes both for an empty file and for one that cannot be opened, so a test that must
// tell them apart also has to check that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// One value of every type, under a key named after it.
DefaultsValue::Dictionary sampleValues()
{
    return {
        {"bool", true},
        {"integer", qint64(42)},
        {"double", 0.8},
        {"string", "22"},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"date", Date{739000000.5}},
        {"array", DefaultsValue::Array{1, "x"}},
        {"dictionary", DefaultsValue::Dictionary{{"etag", "W/\"1\""}}},
    };
}

// Which typed getters answer for `key`: B integer… one letter per getter, "." when it does not.
QString answeringGetters(const DefaultsStore &store, const QString &key)
{
    // Each getter has a fixed place in the result, in the order of the lines below. An integer
    // gives ".I.N.....": only integerValue and numberValue answered.
    QString flags;
    flags += store.boolValue(key) ? u'B' : u'.';
    flags += store.integerValue(key) ? u'I' : u'.';
    flags += store.doubleValue(key) ? u'D' : u'.';
    flags += store.numberValue(key) ? u'N' : u'.';
    flags += store.stringValue(key) ? u'S' : u'.';
    flags += store.dataValue(key) ? u'X' : u'.';
    flags += store.dateValue(key) ? u'T' : u'.';
    flags += store.arrayValue(key) ? u'A' : u'.';
    flags += store.dictionaryValue(key) ? u'M' : u'.';
    return flags;
}

// A store whose writes stop half-way, as a full disk or a crash would leave them.
class HalfWritingStore : public JsonFileDefaultsStore
{
public:
    using JsonFileDefaultsStore::JsonFileDefaultsStore;
    // Selects how the write breaks off: false reports a failed write to the caller, true ends the
    // whole process at that point.
    bool killProcess = false;

protected:
    bool writeContents(QSaveFile &file, const QByteArray &bytes) override
    {
        file.write(bytes.left(bytes.size() / 2));
        // Hands the buffered half to the operating system, so that the process dies with a partly
        // written file and not just a partly filled buffer.
        file.flush();
        if (killProcess)
            std::raise(SIGKILL);
        return false;
    }
};

} // namespace

class DefaultsStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void readsOnlyTheStoredType_data();
    void readsOnlyTheStoredType();
    void roundTripsValuesThroughTheFile();
    void writesEveryChange();
    void keepsAnUnreadableFileAside_data();
    void keepsAnUnreadableFileAside();
    void keepsEarlierUnreadableFiles();
    void interruptedWriteLeavesThePreviousFile();
    void writerKilledMidWriteLeavesThePreviousFile();
    void livesInTheConfigFolder();

private:
    // Shared by the tests and removed with the test object, so each test or data row picks its own
    // file name in it.
    QTemporaryDir m_dir;
};

// The getters do not convert between types. The text "22" is not read as a number, and integer and
// double do not answer for each other; numberValue is the one getter that accepts both.
void DefaultsStoreTest::readsOnlyTheStoredType_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("getters");

    QTest::newRow("bool") << "bool"
                          << "B........";
    QTest::newRow("integer is also a number") << "integer"
                                              << ".I.N.....";
    QTest::newRow("double is also a number") << "double"
                                             << "..DN.....";
    QTest::newRow("digits text is only text") << "string"
                                              << "....S....";
    QTest::newRow("data") << "data"
                          << ".....X...";
    QTest::newRow("date") << "date"
                          << "......T..";
    QTest::newRow("array") << "array"
                           << ".......A.";
    QTest::newRow("dictionary") << "dictionary"
                                << "........M";
    QTest::newRow("missing") << "missing"
                             << ".........";
}

void DefaultsStoreTest::readsOnlyTheStoredType()
{
    QFETCH(QString, key);
    QFETCH(QString, getters);
    const MemoryDefaultsStore memory(sampleValues());
    QCOMPARE(answeringGetters(memory, key), getters);

    // The file keeps every type: a fresh store over the written file answers the same way.
    const QString path = m_dir.filePath(QStringLiteral("types-%1.json").arg(key));
    {
        JsonFileDefaultsStore writer(path);
        for (auto it = memory.values().begin(); it != memory.values().end(); ++it)
            writer.setValue(it.key(), it.value());
    }
    const JsonFileDefaultsStore reader(path);
    QCOMPARE(answeringGetters(reader, key), getters);
}

void DefaultsStoreTest::roundTripsValuesThroughTheFile()
{
    DefaultsValue::Dictionary values = sampleValues();
    // The largest 64-bit integer has no exact double, so it would come back changed if integers
    // passed through floating point on the way to the file.
    values.insert("largest", std::numeric_limits<qint64>::max());
    values.insert("smallest", std::numeric_limits<qint64>::min());
    // JSON has no number for infinity, so the file needs another way to write it.
    values.insert("infinite", -std::numeric_limits<double>::infinity());
    values.insert(QString::fromUtf8("tarvex.course-directory.v1.用户"), QByteArray(300, '\x7f'));
    values.insert("nested", DefaultsValue::Array{
                                DefaultsValue::Dictionary{{"a", DefaultsValue::Array{}}}, 2.5});

    const QString path = m_dir.filePath("roundtrip.json");
    {
        JsonFileDefaultsStore writer(path);
        for (auto it = values.begin(); it != values.end(); ++it)
            writer.setValue(it.key(), it.value());
        QVERIFY(writer.lastWriteSucceeded());
    }
    const JsonFileDefaultsStore reader(path);
    QCOMPARE(reader.values(), values);
    // A file the store wrote itself must not be taken for an unreadable one.
    QVERIFY(!reader.keptAsidePath());
    QCOMPARE(reader.integerValue("largest"), std::numeric_limits<qint64>::max());
}

void DefaultsStoreTest::writesEveryChange()
{
    const QString path = m_dir.filePath("changes.json");
    JsonFileDefaultsStore store(path);
    store.setValue("tarvex.preferences.lesson.microphone", "old form");
    store.setValue("tarvex.preferences.caption.sourceFontSize", 22.0);
    // The first store is still open here, so both values must have reached the file with the
    // setValue calls themselves and not on destruction.
    QCOMPARE(JsonFileDefaultsStore(path).values().size(), 2);
    store.remove("tarvex.preferences.lesson.microphone");
    store.setValue("tarvex.preferences.caption.sourceFontSize", 24.0);
    const JsonFileDefaultsStore reread(path);
    QVERIFY(!reread.value("tarvex.preferences.lesson.microphone"));
    QCOMPARE(reread.doubleValue("tarvex.preferences.caption.sourceFontSize"), 24.0);
}

// Each row is a file the store must refuse as a whole. Some are not JSON objects at all; the
// others break the rule that every value is an object with exactly one known type tag and matching
// content, at the top level or nested. One bad value is enough, even next to a good one as in
// "duplicate key".
void DefaultsStoreTest::keepsAnUnreadableFileAside_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::newRow("not JSON") << QByteArray("tarvex.preferences.appearance=dark");
    QTest::newRow("cut short") << QByteArray(R"({"a":{"bool":tr)");
    // A file that exists but has no bytes counts as damaged, unlike a missing file, which is a
    // normal first start.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("array") << QByteArray(R"([{"bool":true}])");
    QTest::newRow("untagged value") << QByteArray(R"({"a":true})");
    // Integers are not accepted as plain JSON numbers.
    QTest::newRow("integer as number") << QByteArray(R"({"a":{"integer":5}})");
    QTest::newRow("two tags") << QByteArray(R"({"a":{"bool":true,"string":"x"}})");
    QTest::newRow("unknown tag") << QByteArray(R"({"a":{"url":"x"}})");
    QTest::newRow("bad base64") << QByteArray(R"({"a":{"data":"***"}})");
    QTest::newRow("duplicate key") << QByteArray(R"({"a":{"bool":true},"a":{"bool":false}})");
    QTest::newRow("bad nested value") << QByteArray(R"({"a":{"array":[{"bool":1}]}})");
    // The length is given because the first byte is zero and would otherwise end the data.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
}

void DefaultsStoreTest::keepsAnUnreadableFileAside()
{
    QFETCH(QByteArray, contents);
    const QString path =
        m_dir.filePath(QStringLiteral("corrupt-%1.json").arg(QTest::currentDataTag()));
    writeFile(path, contents);

    JsonFileDefaultsStore store(path);
    QVERIFY(store.values().isEmpty());
    QCOMPARE(store.keptAsidePath(), path + ".unreadable");
    QCOMPARE(readFile(path + ".unreadable"), contents);
    // The damaged file was moved and not copied, which leaves the path free for the next write.
    QVERIFY(!QFile::exists(path));

    // The application goes on with defaults and its next change makes a readable file.
    store.setValue("tarvex.preferences.appearance", "dark");
    QVERIFY(store.lastWriteSucceeded());
    const JsonFileDefaultsStore restarted(path);
    QCOMPARE(restarted.stringValue("tarvex.preferences.appearance"), QStringLiteral("dark"));
    QVERIFY(!restarted.keptAsidePath());
}

void DefaultsStoreTest::keepsEarlierUnreadableFiles()
{
    const QString path = m_dir.filePath("twice.json");
    writeFile(path, "first");
    // Opening the store is what moves the file away, so a temporary is enough, and the path is
    // free again for the second bad file.
    QCOMPARE(JsonFileDefaultsStore(path).keptAsidePath(), path + ".unreadable");
    writeFile(path, "second");
    // The name is already taken by the first file, so a number is added and the earlier contents
    // are not overwritten.
    QCOMPARE(JsonFileDefaultsStore(path).keptAsidePath(), path + ".unreadable-2");
    QCOMPARE(readFile(path + ".unreadable"), QByteArray("first"));
    QCOMPARE(readFile(path + ".unreadable-2"), QByteArray("second"));
}

void DefaultsStoreTest::interruptedWriteLeavesThePreviousFile()
{
    // A folder of its own, because the test lists the folder's files to check that the broken
    // write left no partial file behind.
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    JsonFileDefaultsStore(path).setValue("tarvex.preferences.input", "systemAudio");
    const QByteArray before = readFile(path);

    HalfWritingStore store(path);
    store.setValue("tarvex.preferences.caption.display", "source");
    QVERIFY(!store.lastWriteSucceeded());
    // This run keeps the change in memory; the disk keeps the whole previous file.
    QCOMPARE(store.stringValue("tarvex.preferences.caption.display"), QStringLiteral("source"));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"defaults.json"});
    const JsonFileDefaultsStore restarted(path);
    QCOMPARE(restarted.stringValue("tarvex.preferences.input"), QStringLiteral("systemAudio"));
    QVERIFY(!restarted.value("tarvex.preferences.caption.display"));
}

// Runs in two roles. Without the variable it is the parent, which prepares a good file and starts
// this program again for this one test function; with the variable set it is the child, which must
// die inside setValue.
void DefaultsStoreTest::writerKilledMidWriteLeavesThePreviousFile()
{
    const QByteArray childPath = qgetenv(killWriterVariable);
    if (!childPath.isEmpty()) {
        // The child: start a write, put half of it on disk and die there.
        HalfWritingStore store(QString::fromLocal8Bit(childPath));
        store.killProcess = true;
        store.setValue("tarvex.preferences.appearance", QString(100000, u'x'));
        // Reached only if the kill did not happen. The child would then exit normally, which the
        // parent's check for a crash exit would notice.
        QFAIL("the writer should have been killed");
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    JsonFileDefaultsStore(path).setValue("tarvex.preferences.appearance", "light");
    const QByteArray before = readFile(path);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment; in the parent's own it would turn the parent into a
    // writer too.
    environment.insert(QString::fromLatin1(killWriterVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("writerKilledMidWriteLeavesThePreviousFile")});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(readFile(path), before);
    const JsonFileDefaultsStore restarted(path);
    QCOMPARE(restarted.stringValue("tarvex.preferences.appearance"), QStringLiteral("light"));
    QVERIFY(!restarted.keptAsidePath());
}

void DefaultsStoreTest::livesInTheConfigFolder()
{
    // The variable belongs to the whole process, so its old value is kept and put back for
    // whatever runs later.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    QCOMPARE(JsonFileDefaultsStore::standardFilePath(), m_dir.path() + "/tarvex/defaults.json");
    {
        // Without a path the store uses the standard location. Its "tarvex" folder does not exist
        // yet in the temporary directory, so the store has to create it.
        JsonFileDefaultsStore store;
        store.setValue("tarvex.audio.systemPermissionRequested", true);
    }
    QVERIFY(QFile::exists(m_dir.path() + "/tarvex/defaults.json"));
    // A null result means that the variable was not set at all, which differs from set but empty,
    // so it is removed again instead of being set to an empty value.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

QTEST_GUILESS_MAIN(DefaultsStoreTest)
#include "tst_defaults_store.moc"
