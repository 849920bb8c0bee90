/*
 * Runs PulseDeviceCatalog against a scripted sound server and checks filtering, sorting, failed
 * reads, change reports and shutdown. The catalogue takes ownership of the server, so tests that
 * need to steer it later keep a pointer to its shared state, through which they alter the sources,
 * count reads and fire the change handler. A report only queues work; the refresh and the callback
 * happen when the test drains the main executor. The program has its own main because the
 * collation settings must be in the environment before Qt reads them.
 */
#include "audio/PulseDeviceCatalog.h"
#include "audio/SoundSourceDirectory.h"
#include "support/DrainMainExecutor.h"
#include "support/async/MainExecutor.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include <mutex>

using namespace tarvex;

namespace {

using Source = PulseContext::Source;

// Builds a source that is not a monitor; passing 0 channels gives one the catalogue must leave
// out.
Source input(QString name, QString description, int channels = 2)
{
    return Source{std::move(name), std::move(description), false, channels, 48000};
}

// A sound server whose sources the test sets, and which reports a change when told to.
struct ScriptedServer final : SoundSourceDirectory
{
    struct State
    {
        // An empty vector is a server that answers with no sources, while nullopt is a list that
        // could not be read. The catalogue treats the two differently.
        std::optional<std::vector<Source>> sources = std::vector<Source>{};
        std::optional<QString> defaultSource;
        std::function<void()> handler;
        int reads = 0;
    };
    // Shared so that a test can still reach the state after the server has moved into the
    // catalogue, and even after both are destroyed.
    std::shared_ptr<State> state = std::make_shared<State>();

    std::optional<std::vector<Source>> sources() override
    {
        // Counts every read, including those that return nullopt, so tests can tell how many
        // refreshes took place.
        ++state->reads;
        return state->sources;
    }
    std::optional<QString> defaultSourceName() override { return state->defaultSource; }
    void setChangeHandler(std::function<void()> handler) override
    {
        state->handler = std::move(handler);
    }
};

QStringList names(const std::vector<AudioInputDevice> &devices)
{
    QStringList list;
    for (const AudioInputDevice &device : devices)
        list << device.name;
    return list;
}

} // namespace

class PulseDeviceCatalogTest : public QObject
{
    Q_OBJECT

private slots:
    void listsInputsSortedAsFileBrowsersDo_data()
    {
        QTest::addColumn<std::vector<Source>>("sources");
        QTest::addColumn<QStringList>("expected");
        // Comparing character by character would put "Mic 10" before "mic 2", because 1 sorts
        // before 2; compared as numbers, 2 comes before 10.
        QTest::newRow("case-insensitive, numbers by value")
            << std::vector{input("a", "Mic 10"), input("b", "mic 2"), input("c", "Audio")}
            << QStringList{"Audio", "mic 2", "Mic 10"};
        QTest::newRow("equal names keep the server's order")
            << std::vector{input("z", "USB"), input("a", "Built-in"), input("y", "USB")}
            << QStringList{"Built-in", "USB", "USB"};
        // Each of the first four sources fails one condition: it is a monitor, has no channels,
        // has an empty name or has an empty description. Only the headset passes them all.
        QTest::newRow("monitors, silent and unnamed sources are left out")
            << std::vector{Source{"out.monitor", "Monitor of Speakers", true, 2, 48000},
                           input("mute", "No channels", 0), input("", "No name"), input("anon", ""),
                           input("mic", "Headset")}
            << QStringList{"Headset"};
    }

    void listsInputsSortedAsFileBrowsersDo()
    {
        QFETCH(std::vector<Source>, sources);
        QFETCH(QStringList, expected);
        auto server = std::make_unique<ScriptedServer>();
        server->state->sources = sources;
        // The constructor already reads the sources, so the list can be checked without calling
        // refresh().
        PulseDeviceCatalog catalog(std::move(server), mainExecutor());
        QCOMPARE(names(catalog.devices()), expected);
        QVERIFY(!catalog.enumerationFailed());
    }

    void sortsByTheSystemsCollationNotTheInterfaceLanguage_data()
    {
        QTest::addColumn<QLocale>("interface");
        QTest::addColumn<std::vector<Source>>("sources");
        QTest::addColumn<QStringList>("expected");
        // Swedish puts Å, Ä and Ö after Z; English and Chinese file them under A and O.
        const std::vector sources{input("a", "Zoom H1"), input("b", "Öhman USB"),
                                  input("c", "Oslo Mic"), input("d", "Ärlig Mic"),
                                  input("e", "Apple Mic")};
        const QStringList swedish{"Apple Mic", "Oslo Mic", "Zoom H1", "Ärlig Mic", "Öhman USB"};
        QTest::newRow("English interface")
            << QLocale(QLocale::English, QLocale::UnitedStates) << sources << swedish;
        QTest::newRow("Chinese interface")
            << QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China) << sources
            << swedish;
    }

    // The interface language sets Qt's default locale; the list keeps the system's order (this
    // program's system collates in Swedish, see main()).
    void sortsByTheSystemsCollationNotTheInterfaceLanguage()
    {
        QFETCH(QLocale, interface);
        QFETCH(std::vector<Source>, sources);
        QFETCH(QStringList, expected);
        // A default-constructed QLocale holds the current default, so this must come before
        // setDefault().
        const QLocale before;
        QLocale::setDefault(interface);
        // A failed QCOMPARE returns from the function at once; the guard still restores the
        // locale, so later tests are not affected.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        auto server = std::make_unique<ScriptedServer>();
        server->state->sources = sources;
        PulseDeviceCatalog catalog(std::move(server), mainExecutor());
        QCOMPARE(names(catalog.devices()), expected);
    }

    void devicesAreNamedByTheSourceAndReportTheDefaultAsIs()
    {
        auto server = std::make_unique<ScriptedServer>();
        server->state->sources = std::vector{input("alsa_input.usb", "USB Microphone")};
        // The default is reported even when it is not listed.
        server->state->defaultSource = QStringLiteral("alsa_output.monitor");
        PulseDeviceCatalog catalog(std::move(server), mainExecutor());
        QCOMPARE(catalog.devices(),
                 std::vector<AudioInputDevice>({{"alsa_input.usb", "USB Microphone"}}));
        QCOMPARE(catalog.defaultUID(), std::optional<QString>("alsa_output.monitor"));
    }

    void anUnreadableListEmptiesTheCatalogueUntilItCanBeReadAgain()
    {
        auto server = std::make_unique<ScriptedServer>();
        // Must be copied before the server is moved away, since the local pointer is null
        // afterwards.
        auto state = server->state;
        state->sources = std::vector{input("mic", "Headset")};
        state->defaultSource = QStringLiteral("mic");
        PulseDeviceCatalog catalog(std::move(server), mainExecutor());

        state->sources.reset();
        catalog.refresh();
        QVERIFY(catalog.enumerationFailed());
        QVERIFY(catalog.devices().empty());
        // The server would still name "mic" as its default, but a failed list hides the default as
        // well.
        QCOMPARE(catalog.defaultUID(), std::nullopt);

        state->sources = std::vector{input("mic", "Headset")};
        catalog.refresh();
        QVERIFY(!catalog.enumerationFailed());
        QCOMPARE(names(catalog.devices()), QStringList{"Headset"});
        QCOMPARE(catalog.defaultUID(), std::optional<QString>("mic"));
    }

    void aReportedChangeRefreshesOnTheMainThreadThenCallsBack()
    {
        auto server = std::make_unique<ScriptedServer>();
        auto state = server->state;
        PulseDeviceCatalog catalog(std::move(server), mainExecutor());
        QStringList seen;
        // The callback reads the catalogue itself, so the names it records prove that the list was
        // updated before the callback ran.
        catalog.setOnChange([&] { seen = names(catalog.devices()); });

        state->sources = std::vector{input("usb", "USB Microphone")};
        // The server reports from a thread of its own; nothing happens there.
        std::thread([&] { state->handler(); }).join();
        // The handler has returned by now, as its thread was joined, yet the list is still empty:
        // the work waits in the main executor.
        QVERIFY(catalog.devices().empty());
        drainMainExecutor();
        QCOMPARE(seen, QStringList{"USB Microphone"});

        // Two reports, two refreshes.
        const int reads = state->reads;
        // Reports are not merged: both are queued before the drain, and each still causes its own
        // read.
        state->handler();
        state->handler();
        drainMainExecutor();
        QCOMPARE(state->reads, reads + 2);
    }

    void aClosedCatalogueNoLongerChanges()
    {
        auto server = std::make_unique<ScriptedServer>();
        auto state = server->state;
        state->sources = std::vector{input("mic", "Headset")};
        PulseDeviceCatalog catalog(std::move(server), mainExecutor());
        // close() clears the server's handler, so a copy is taken first to play the part of a late
        // report.
        auto handler = state->handler;
        int calls = 0;
        catalog.setOnChange([&] { ++calls; });
        catalog.close();
        QVERIFY(!state->handler);

        state->sources = std::vector{input("usb", "USB Microphone")};
        catalog.refresh();
        handler(); // a report already on its way
        drainMainExecutor();
        // Closing freezes the last list instead of emptying it; neither the explicit refresh nor
        // the late report brings in the USB microphone.
        QCOMPARE(names(catalog.devices()), QStringList{"Headset"});
        QCOMPARE(calls, 0);
    }

    void aReportAfterTheCatalogueIsGoneDoesNothing()
    {
        auto server = std::make_unique<ScriptedServer>();
        auto state = server->state;
        std::function<void()> handler;
        {
            // The inner scope destroys the catalogue and its server, leaving only the copied
            // handler and the shared state.
            PulseDeviceCatalog catalog(std::move(server), mainExecutor());
            handler = state->handler;
        }
        handler();
        drainMainExecutor();
        // The single read is the constructor's; the late report must neither read again nor touch
        // the destroyed catalogue.
        QCOMPARE(state->reads, 1);
    }
};

// The system's locale comes from the environment, which Qt reads once: a session in English
// whose collation is Swedish, set before Qt reads it, whatever the machine's own settings (Qt
// collates with ICU, which needs no locale installed on the machine).
int main(int argc, char *argv[])
{
    // LC_ALL overrides both LANG and LC_COLLATE, so a value inherited from the machine would
    // defeat the two settings below.
    qunsetenv("LC_ALL");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_COLLATE", "sv_SE.UTF-8");
    QCoreApplication application(argc, argv);
    PulseDeviceCatalogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pulse_device_catalog.moc"
