// ctest-labels: pulse
#include "PulseTestServer.h"

#include "audio/PulseDeviceCatalog.h"

#include <QTest>

#include <algorithm>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Returns a copy of the device, or nullopt when the uid is not listed. The list is held in a local
// so that both iterators belong to the same vector and stay valid during the search.
std::optional<AudioInputDevice> find(const AudioDeviceCatalog &catalog, const QString &uid)
{
    const auto devices = catalog.devices();
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const AudioInputDevice &device) { return device.uid == uid; });
    return it == devices.end() ? std::nullopt : std::optional(*it);
}

} // namespace

class PulseDeviceCatalogServerTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the tests, and a skip or failure raised here keeps them from
    // running.
    void initTestCase() { REQUIRE_PULSE_SERVER(); }

    void listsTheServersInputsWithoutMonitors()
    {
        PulseDeviceCatalog catalog;
        QVERIFY(!catalog.enumerationFailed());
        QCOMPARE(find(catalog, "tarvex_mic"),
                 std::optional(AudioInputDevice{"tarvex_mic", "Tarvex_Test_Microphone"}));
        QCOMPARE(find(catalog, "tarvex_pipe"),
                 std::optional(AudioInputDevice{"tarvex_pipe", "Tarvex_Test_Pipe"}));
        // What the speakers play is the system-audio input, not a device.
        QCOMPARE(find(catalog, "tarvex_null.monitor"), std::nullopt);
        QCOMPARE(catalog.defaultUID(), std::optional<QString>("tarvex_mic"));
    }

    void followsSourcesAddedAndRemoved()
    {
        PulseDeviceCatalog catalog;
        int changes = 0;
        catalog.setOnChange([&] { ++changes; });
        auto module = addMicrophone("tarvex_catalog_added", "Catalog_Added_Microphone");
        QVERIFY(module->loaded());
        // The server reports the new source asynchronously, so the test waits for it. If it never
        // appears, QVERIFY returns before the optional is dereferenced below.
        QVERIFY(waitUntil([&] { return find(catalog, "tarvex_catalog_added").has_value(); }));
        QCOMPARE(find(catalog, "tarvex_catalog_added")->name,
                 QStringLiteral("Catalog_Added_Microphone"));
        QVERIFY(changes > 0);

        // Taken after the addition, so only a change reported for the removal can raise the count
        // further.
        const int before = changes;
        module->unload();
        QVERIFY(waitUntil([&] { return !find(catalog, "tarvex_catalog_added").has_value(); }));
        QVERIFY(changes > before);
    }

    void followsTheDefaultInput()
    {
        PulseDeviceCatalog catalog;
        QVERIFY(pactl({"set-default-source", "tarvex_pipe"}).isEmpty());
        // The result is stored rather than verified at once, because a failing QVERIFY would
        // return before the default is set back to tarvex_mic, which the listing test expects.
        const bool followed = waitUntil(
            [&] { return catalog.defaultUID() == std::optional<QString>("tarvex_pipe"); });
        pactl({"set-default-source", "tarvex_mic"});
        QVERIFY(followed);
        QVERIFY(waitUntil(
            [&] { return catalog.defaultUID() == std::optional<QString>("tarvex_mic"); }));
    }

    void aClosedCatalogueIgnoresTheServer()
    {
        PulseDeviceCatalog catalog;
        int changes = 0;
        catalog.setOnChange([&] { ++changes; });
        catalog.close();
        auto module = addMicrophone("tarvex_catalog_closed", "Catalog_Closed_Microphone");
        QVERIFY(module->loaded());
        // Long enough for the report to arrive, had anyone listened.
        waitUntil([] { return false; }, 300);
        // The new microphone exists on the server by now, so an explicit refresh would find it if
        // closing did not also disable refresh().
        catalog.refresh();
        QCOMPARE(changes, 0);
        QCOMPARE(find(catalog, "tarvex_catalog_closed"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(PulseDeviceCatalogServerTest)
#include "tst_pulse_device_catalog_server.moc"
