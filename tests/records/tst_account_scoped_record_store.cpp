/*
 * Tests that a store wrapped for one account shows and changes just the records of the signed-in
 * owner and those without an owner. The wrapper asks a callback for the current owner, and the
 * tests change the value behind that callback, before a call or in the middle of one. Most cases
 * wrap an in-memory store that logs its calls, which shows whether the wrapper reached it at all.
 * The cases about searching, closing and owner checks in the file wrap the persistent store in a
 * temporary folder instead.
 */
#include "RecordTestSupport.h"

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecordStoreError.h"
#include "records/AccountScopedLessonRecordStore.h"
#include "records/PersistentLessonRecordStore.h"
#include "records/RecordStoreFailure.h"
#include "support/async/CancellationError.h"
#include "support/async/SerialExecutor.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace tarvex;

namespace {

// The wrapped store: keeps records and cloud states in memory, counts its calls, and can run a
// hook while a call is in progress (as a sign-out would land while the real store works).
class FakeRecordStore final : public LessonRecordStoring
{
public:
    QList<LessonRecord> stored;
    QMap<QString, CloudRecordState> states;
    QStringList calls;
    std::function<void()> during;

    Task<CloudRecordState> cloudState(QString owner) override
    {
        called(QStringLiteral("cloudState"));
        // An owner with no saved state gets a default CloudRecordState, not an error.
        co_return states.value(owner);
    }
    Task<void> saveCloudState(CloudRecordState state, QString owner) override
    {
        called(QStringLiteral("saveCloudState"));
        // The hook has already run by this point, so the state is written even when the hook signs
        // the owner out.
        states.insert(owner, state);
        co_return;
    }
    Task<void> prepare() override
    {
        called(QStringLiteral("prepare"));
        co_return;
    }
    Task<void> save(LessonRecord record) override
    {
        called(QStringLiteral("save"));
        stored.append(record);
        co_return;
    }
    // The query is ignored and every owner's records are returned, so any filtering by owner that
    // a test sees comes from the wrapper.
    Task<QList<LessonRecord>> records(QString) override
    {
        called(QStringLiteral("records"));
        co_return stored;
    }
    Task<std::optional<LessonRecord>> record(QUuid id) override
    {
        called(QStringLiteral("record"));
        for (const LessonRecord &record : stored) {
            if (record.id == id)
                co_return record;
        }
        co_return std::nullopt;
    }
    // Rename and remove are logged but leave the stored records as they are; tests on this store
    // check the calls, not the titles.
    Task<void> rename(QUuid, QString) override
    {
        called(QStringLiteral("rename"));
        co_return;
    }
    Task<void> remove(QUuid) override
    {
        called(QStringLiteral("remove"));
        co_return;
    }

private:
    void called(const QString &name)
    {
        calls.append(name);
        if (during)
            std::exchange(during, nullptr)();
    }
};

// True just when the operation fails with the notFound value. Success or another
// LessonRecordStoreError gives false, and an exception of a different type passes through and
// fails the test.
bool notFound(Task<void> operation)
{
    try {
        awaitTask(std::move(operation));
    } catch (const LessonRecordStoreError &error) {
        return error.value() == LessonRecordStoreError::notFound;
    }
    return false;
}

} // namespace

class AccountScopedRecordStoreTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeRecordStore> m_base;
    std::optional<QString> m_owner;
    std::unique_ptr<AccountScopedLessonRecordStore> m_store;
    LessonRecord m_ownerless;
    LessonRecord m_mine;
    LessonRecord m_theirs;

    // Keeps the order of the records, so comparisons with this list also check the order unless
    // the test sorts it first.
    QStringList titles(const QList<LessonRecord> &records)
    {
        QStringList result;
        for (const LessonRecord &record : records)
            result.append(record.title);
        return result;
    }

private slots:
    // Qt Test runs this before each test function and each data row, so an owner or a stored list
    // changed by one row does not reach the next.
    void init()
    {
        m_base = std::make_shared<FakeRecordStore>();
        m_owner = QStringLiteral("u1");
        // The callback reads the member through this on every call, so assigning m_owner changes
        // the account of a store that already exists.
        m_store =
            std::make_unique<AccountScopedLessonRecordStore>(m_base, [this] { return m_owner; });
        m_ownerless = lessonRecord(QStringLiteral("Ownerless"));
        m_mine = lessonRecord(QStringLiteral("Mine"), QStringLiteral("u1"));
        m_theirs = lessonRecord(QStringLiteral("Theirs"), QStringLiteral("u2"));
        m_base->stored = {m_ownerless, m_mine, m_theirs};
    }

    void showsOnlyTheSignedInOwnersRecords_data()
    {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("signed in")
            << std::optional<QString>(QStringLiteral("u1")) << QStringList{"Ownerless", "Mine"};
        QTest::newRow("another user")
            << std::optional<QString>(QStringLiteral("u2")) << QStringList{"Ownerless", "Theirs"};
        QTest::newRow("signed out") << std::optional<QString>() << QStringList{"Ownerless"};
    }

    void showsOnlyTheSignedInOwnersRecords()
    {
        QFETCH(std::optional<QString>, owner);
        QFETCH(QStringList, listed);
        m_owner = owner;
        QCOMPARE(titles(awaitTask(m_store->records(QString()))), listed);
        QStringList rows;
        for (const LessonRecordSummary &row : awaitTask(m_store->summaries(QString())))
            rows.append(row.record.title);
        QCOMPARE(rows, listed);
        QStringList opened;
        // Opening by id must give the same answer as listing: a record of another owner comes back
        // as an empty optional, just like an unknown id.
        for (const LessonRecord &record : {m_ownerless, m_mine, m_theirs}) {
            if (const auto found = awaitTask(m_store->record(record.id)))
                opened.append(found->title);
        }
        QCOMPARE(opened, listed);
    }

    void searchesOnlyTheSignedInOwnersRecordsOfTheFile_data()
    {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("signed in")
            << std::optional<QString>(QStringLiteral("u1")) << QStringList{"Ownerless", "Mine"};
        QTest::newRow("another user")
            << std::optional<QString>(QStringLiteral("u2")) << QStringList{"Ownerless", "Theirs"};
        QTest::newRow("signed out") << std::optional<QString>() << QStringList{"Ownerless"};
    }

    void searchesOnlyTheSignedInOwnersRecordsOfTheFile()
    {
        // The persistent store leaves the other owners' records out before it searches.
        QFETCH(std::optional<QString>, owner);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto base =
            std::make_shared<PersistentLessonRecordStore>(dir.filePath(QStringLiteral("r.store")));
        m_owner = owner;
        AccountScopedLessonRecordStore store(base, [this] { return m_owner; });
        double start = 1000;
        for (LessonRecord record : {m_ownerless, m_mine, m_theirs}) {
            record.status = LessonRecordStatus::completed;
            // The starts become 990, 980 and 970. The expected lists have the latest start first,
            // so u2 gets Ownerless (990) before Theirs (970).
            record.startedAt = Date(start -= 10);
            record.segments = {
                confirmedSegment(QStringLiteral("q"), 0, QStringLiteral("Quarks and gluons"))};
            // Saved through the file's store directly, so the file holds the records of both
            // owners whoever is signed in.
            awaitTask(base->save(record));
        }
        // The first query matches the caption text whatever its case. The second takes one word
        // from a title and one from a caption; no single text contains the whole phrase, so
        // nothing is found.
        for (const QString &query : {QStringLiteral("GLUONS"), QStringLiteral("Mine gluons")}) {
            QStringList rows;
            for (const LessonRecordSummary &row : awaitTask(store.summaries(query))) {
                QVERIFY(row.hasCaptions);
                rows.append(row.record.title);
            }
            QCOMPARE(rows, query == QStringLiteral("GLUONS") ? found : QStringList{});
            QCOMPARE(rows, titles(awaitTask(store.records(query))));
        }
        QStringList titled;
        // The title matches for every row of data, but the record belongs to u2, so the other
        // users must get an empty list and not a hint that it exists.
        for (const LessonRecordSummary &row : awaitTask(store.summaries(QStringLiteral("theirs"))))
            titled.append(row.record.title);
        QCOMPARE(titled, owner == QStringLiteral("u2") ? QStringList{"Theirs"} : QStringList{});
    }

    void anotherOwnersRecordCannotBeRenamedOrDeleted()
    {
        QVERIFY(notFound(m_store->rename(m_theirs.id, QStringLiteral("Taken"))));
        QVERIFY(notFound(m_store->remove(m_theirs.id)));
        // One lookup for each refused call, and no rename or remove after it: the wrapper stops
        // once the lookup shows another owner.
        QCOMPARE(m_base->calls, (QStringList{"record", "record"}));

        awaitTask(m_store->rename(m_mine.id, QStringLiteral("Renamed")));
        // A record without an owner can be deleted by the signed-in user, after the same lookup.
        awaitTask(m_store->remove(m_ownerless.id));
        QCOMPARE(m_base->calls,
                 (QStringList{"record", "record", "record", "rename", "record", "remove"}));
    }

    void cloudStateIsOnlyForTheSignedInOwner_data()
    {
        QTest::addColumn<std::optional<QString>>("signedIn");
        QTest::newRow("another user") << std::optional<QString>(QStringLiteral("u2"));
        QTest::newRow("signed out") << std::optional<QString>();
    }

    void cloudStateIsOnlyForTheSignedInOwner()
    {
        QFETCH(std::optional<QString>, signedIn);
        m_owner = signedIn;
        // The state asked for belongs to u1 while u2 or nobody is signed in. Both calls must fail
        // before they reach the wrapped store, hence the empty call log below.
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 awaitTask(m_store->cloudState(QStringLiteral("u1"))));
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(m_store->saveCloudState(
                                                        CloudRecordState(), QStringLiteral("u1"))));
        QVERIFY(m_base->calls.isEmpty());
    }

    void anAccountChangeDuringAnOperationCancelsIt()
    {
        // The owner is u1 when the call starts and u2 when the wrapped store returns. The wrapper
        // has to compare the two and drop the result, or u2 would receive a list made for u1.
        m_base->during = [this] { m_owner = QStringLiteral("u2"); };
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(m_store->records(QString())));
        QCOMPARE(m_base->calls, QStringList{"records"});
        // The hook left u2 signed in and cleared itself, so both the owner and the hook are set
        // again before the next operation.
        m_owner = QStringLiteral("u1");
        m_base->during = [this] { m_owner = QStringLiteral("u2"); };
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(m_store->summaries(QString())));

        m_owner = QStringLiteral("u1");
        m_base->during = [this] { m_owner.reset(); };
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(m_store->record(m_mine.id)));

        // The state written before the sign-out stays written.
        m_owner = QStringLiteral("u1");
        CloudRecordState state;
        state.cursor = QStringLiteral("c");
        m_base->during = [this] { m_owner.reset(); };
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 awaitTask(m_store->saveCloudState(state, QStringLiteral("u1"))));
        QCOMPARE(m_base->states.value(QStringLiteral("u1")), state);

        m_owner = QStringLiteral("u1");
        // No hook is left at this point, so the owner stays u1 throughout and the state saved by
        // the cancelled call can be read.
        QCOMPARE(awaitTask(m_store->cloudState(QStringLiteral("u1"))), state);
    }

    void signedOutTwiceIsTheSameOwner()
    {
        m_owner.reset();
        // The hook runs but changes nothing: the owner is empty before and after. Two empty owners
        // must compare equal, or every call made while signed out would be cancelled.
        m_base->during = [this] { m_owner.reset(); };
        QCOMPARE(titles(awaitTask(m_store->records(QString()))), QStringList{"Ownerless"});
    }

    void closingEndsTheWrappedStoreAndItsThread_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("kept");
        // Mine is saved before each operation, so it is in the list unless the operation renames
        // or deletes it. The titles are in sorted order because the test sorts what it reads.
        QTest::newRow("save") << QStringLiteral("save") << QStringList{"Mine", "Ownerless"};
        QTest::newRow("rename") << QStringLiteral("rename") << QStringList{"Renamed"};
        QTest::newRow("delete") << QStringLiteral("delete") << QStringList{};
        QTest::newRow("cloud state") << QStringLiteral("cloud state") << QStringList{"Mine"};
    }

    // The application ends right after an operation began: the root closes the store in the
    // next turn of the main thread, before any later turn the operation might want. Closing lets
    // go of the file's store at once, which carries out what was handed to it and ends its
    // thread; the operation ends without an error once the main executor runs again, and later
    // ones fail without reaching the file.
    void closingEndsTheWrappedStoreAndItsThread()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, kept);
        QTemporaryDir folder;
        const QString path = folder.filePath(PersistentLessonRecordStore::fileName());
        // Other executors may be alive already, so the thread checks compare with this count and
        // not with zero.
        const int threads = SerialExecutor::alive();
        auto persistent = std::make_shared<PersistentLessonRecordStore>(path);
        const std::weak_ptr<PersistentLessonRecordStore> file = persistent;
        // The pointer is moved, not copied, so the test keeps just a weak one. A strong copy here
        // would keep the file's store alive after closing and the expired check would fail.
        auto store = std::make_shared<AccountScopedLessonRecordStore>(std::move(persistent),
                                                                      [this] { return m_owner; });
        QCOMPARE(SerialExecutor::alive(), threads + 1);
        awaitTask(store->save(m_mine));
        CloudRecordState state;
        state.cursor = QStringLiteral("c");

        // The captures are copies, and the store is held by a shared pointer, so the operation
        // does not depend on the locals of the test.
        const JobHandle<void> job = spawn(
            mainExecutor(),
            [store, operation, state, mine = m_mine, ownerless = m_ownerless]() -> Task<void> {
                if (operation == u"save")
                    return store->save(ownerless);
                if (operation == u"rename")
                    return store->rename(mine.id, QStringLiteral("Renamed"));
                if (operation == u"delete")
                    return store->remove(mine.id);
                return store->saveCloudState(state, QStringLiteral("u1"));
            });
        // Posted after the spawn, so the operation has its first turn before the store closes. In
        // the opposite order it would meet a closed store and fail.
        mainExecutor().post([store] { store->close(); });
        drainMainExecutor();
        QVERIFY(file.expired());
        QCOMPARE(SerialExecutor::alive(), threads);
        QVERIFY_THROWS_NO_EXCEPTION(jobResult(job));
        // A closed store reports RecordStoreFailure, which tells it apart from the
        // CancellationError of an account change.
        QVERIFY_THROWS_EXCEPTION(RecordStoreFailure, awaitTask(store->records(QString())));

        // A second store on the same path reads what really reached the file. It is not scoped to
        // an account, so it lists Ownerless and Mine together.
        PersistentLessonRecordStore reopened(path);
        QStringList titled = titles(awaitTask(reopened.records(QString())));
        titled.sort();
        QCOMPARE(titled, kept);
        // The other operations never save a cloud state, so for them the file must return the
        // default one.
        QCOMPARE(awaitTask(reopened.cloudState(QStringLiteral("u1"))),
                 operation == u"cloud state" ? state : CloudRecordState());
    }

    // The file's store checks the owner where it changes the record, in the same step.
    void anotherOwnersRecordInTheFileIsLeftAlone()
    {
        QTemporaryDir folder;
        auto base = std::make_shared<PersistentLessonRecordStore>(
            folder.filePath(PersistentLessonRecordStore::fileName()));
        AccountScopedLessonRecordStore store(base, [this] { return m_owner; });
        awaitTask(base->save(m_mine));
        awaitTask(base->save(m_theirs));

        QVERIFY(notFound(store.rename(m_theirs.id, QStringLiteral("Taken"))));
        // Not found before the title is looked at, as for a record that does not exist.
        QVERIFY(notFound(store.rename(m_theirs.id, QStringLiteral(" "))));
        QVERIFY(notFound(store.rename(QUuid::createUuid(), QStringLiteral(" "))));
        QVERIFY(notFound(store.remove(m_theirs.id)));
        QVERIFY(notFound(store.remove(QUuid::createUuid())));
        // The owner may rename this record, so here the blank title itself is refused. The macro
        // checks the type of the error and not its value.
        QVERIFY_THROWS_EXCEPTION(LessonRecordStoreError,
                                 awaitTask(store.rename(m_mine.id, QStringLiteral(" "))));
        // The spaces around the title are trimmed before it is stored, as the list below shows.
        awaitTask(store.rename(m_mine.id, QStringLiteral(" Renamed ")));
        QStringList kept = titles(awaitTask(base->records(QString())));
        kept.sort();
        QCOMPARE(kept, (QStringList{"Renamed", "Theirs"}));

        awaitTask(store.remove(m_mine.id));
        QCOMPARE(titles(awaitTask(base->records(QString()))), QStringList{"Theirs"});
    }

    void savePassesThroughWhileSignedOut()
    {
        // Saving does not ask who is signed in: a record of u3 is stored with nobody signed in,
        // and comparing the whole record shows that its owner was not rewritten.
        m_owner.reset();
        const LessonRecord record = lessonRecord(QStringLiteral("New"), QStringLiteral("u3"));
        awaitTask(m_store->save(record));
        QCOMPARE(m_base->stored.last(), record);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AccountScopedRecordStoreTest)
#include "tst_account_scoped_record_store.moc"
