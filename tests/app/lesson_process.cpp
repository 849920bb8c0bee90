// The application in a process of its own, over the fake services, for the tests that end it: signs
// in, starts a lesson, receives one confirmed caption pair, says "live" on its standard output and
// then runs until it is told to end. Its lesson records go to the SQLite store in the folder named
// by its first argument, its secrets to a keychain on a thread of their own, and the lesson's
// record, once saved, opens on the records screen as the main window opens it. The quit road runs
// on the system clock, as in the application.
//
// A second argument ends the lesson and quits right after, while the records list is being read:
// the store's next listing holds on the store's thread, in the middle of its rows, until the store
// ends. "quit" ends the lesson, says "reading" once the listing holds and quits as Ctrl+Q does;
// "session-end" does what the end of the desktop session does then; "signal" says "reading" and
// waits for the test's signal; "end-and-quit" quits during the lesson and ends it from the
// question the quit asks.
//
// At its end it says how many threads of its own are still running ("executors N"), after
// everything it made has gone, and the names of the threads the process still has.
#include "app/AppFixture.h"
#include "app/ApplicationQuitRoad.h"

#include "records/PersistentLessonRecordStore.h"
#include "support/async/SerialExecutor.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Where the store's listing waits: once armed, the first listing that reaches a row holds there
// until the gate opens, and every listing after it passes.
struct ListingGate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool armed = false;
    bool open = false;
    std::atomic<bool> holding{false};

    void pass()
    {
        std::unique_lock lock(mutex);
        if (!armed || open)
            return;
        holding = true;
        opened.wait(lock, [this] { return open; });
    }
    void arm()
    {
        const std::lock_guard lock(mutex);
        armed = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// The SQLite store, whose listing holds at the gate once it is armed. The gate opens when the
// store goes, before the store ends its thread: the listing then finishes, as any work handed to
// the store does.
class HeldListingStore final : public LessonRecordStoring
{
public:
    explicit HeldListingStore(const QString &folder)
        : m_store(QDir(folder).filePath(PersistentLessonRecordStore::fileName()))
    { }
    ~HeldListingStore() override { m_gate->release(); }

    const std::shared_ptr<ListingGate> &gate() const { return m_gate; }

    Task<CloudRecordState> cloudState(QString owner) override
    {
        return m_store.cloudState(std::move(owner));
    }
    Task<void> saveCloudState(CloudRecordState state, QString owner) override
    {
        return m_store.saveCloudState(std::move(state), std::move(owner));
    }
    Task<void> prepare() override { return m_store.prepare(); }
    Task<void> save(LessonRecord record) override { return m_store.save(std::move(record)); }
    Task<QList<LessonRecord>> records(QString query) override
    {
        return m_store.records(std::move(query));
    }
    Task<QList<LessonRecordSummary>> summaries(QString query) override
    {
        return m_store.summaries(std::move(query), [gate = m_gate](const LessonRecord &) {
            gate->pass();
            return true;
        });
    }
    Task<std::optional<LessonRecord>> record(QUuid id) override { return m_store.record(id); }
    Task<void> rename(QUuid id, QString title) override
    {
        return m_store.rename(id, std::move(title));
    }
    Task<void> remove(QUuid id) override { return m_store.remove(id); }
    Task<void> renameVisible(QUuid id, QString title, RecordFilter visible) override
    {
        return m_store.renameVisible(id, std::move(title), std::move(visible));
    }
    Task<void> removeVisible(QUuid id, RecordFilter visible) override
    {
        return m_store.removeVisible(id, std::move(visible));
    }

private:
    const std::shared_ptr<ListingGate> m_gate = std::make_shared<ListingGate>();
    PersistentLessonRecordStore m_store;
};

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The names of the process's threads besides the main one.
QByteArray otherThreads()
{
    QByteArrayList names;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        if (task.startsWith(u'.') || task == self)
            continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << comm.readAll().trimmed();
    }
    return names.join(", ");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray quit = argc == 3 ? QByteArray(argv[2]) : QByteArray();
    int status = 3;
    {
        auto store = std::make_shared<HeldListingStore>(folder);
        const std::shared_ptr<ListingGate> gate = store->gate();
        AppFixture app(AppOptions{.dataFolder = folder,
                                  .secrets = std::make_shared<FakeSecretBackend>(),
                                  .recordStore = std::move(store)});
        ApplicationQuitRoad shell(*app.state);
        TarvexAppDelegate &delegate = shell.delegate;
        QuitCoordinator &coordinator = shell.coordinator;

        if (!app.liveWithText())
            return 4;
        say("live");
        if (!quit.isEmpty())
            gate->arm();
        if (quit != "end-and-quit" && !quit.isEmpty()) {
            app.session().end();
            if (!AppFixture::eventually([&] { return gate->holding.load(); }))
                return 5;
            say("reading");
        }
        // From inside the event loop, as a key press or the session manager would ask.
        QMetaObject::invokeMethod(
            &coordinator,
            [&] {
                if (quit == "end-and-quit") {
                    coordinator.requestQuit();
                    delegate.endAndQuit();
                } else if (quit == "quit") {
                    coordinator.requestQuit();
                } else if (quit == "session-end") {
                    // What the end of the session does once no lesson runs.
                    coordinator.terminateUnattended();
                }
            },
            Qt::QueuedConnection);
        status = QApplication::exec();
        // A quit from the lesson's question may come before the list's read has reached the
        // store's thread: the read gets there before the application comes apart, as it would
        // had the exit come a moment later.
        if (quit == "end-and-quit")
            AppFixture::eventually([&] { return gate->holding.load(); });
        // What the test reads besides the record: where the lesson stood when the process ended,
        // and whether the records list was still being read.
        say("phase " + QByteArray(storedName(app.session().phase())));
        say(gate->holding ? "listing held" : "listing not held");
    }
    say("executors " + QByteArray::number(SerialExecutor::alive()));
    say("threads " + otherThreads());
    return status;
}
