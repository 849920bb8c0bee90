#pragma once

#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/FakeSecretBackend.h"
#include "support/OpenedLinks.h"

#include "app/AppState.h"
#include "audio/NativeAudioPermissions.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/ManualClock.h"
#include "views/QmlWarnings.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace tarvex {

// The whole application as the composition root builds it, with no service to reach (its origin
// is a closed port on 127.0.0.1), a keychain in memory, one desk microphone on fake capture, the
// records in a temporary folder and one manual clock for every product deadline.
struct ShellFixture
{
    struct QuietPanel final : CaptionPanelPresenting
    {
        void show() override { }
        void dismiss() override { }
        void fitContent(double) override { }
        void resize(double, double) override { }
        void endResize() override { }
    };

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeSecretBackend> keychain = std::make_shared<FakeSecretBackend>();
    std::shared_ptr<FakeDeviceCatalog> catalog = std::make_shared<FakeDeviceCatalog>();
    FakeCaptureFactory captures;
    QTemporaryDir folder;
    MemoryDefaultsStore defaults;
    AppPreferences preferences{defaults, {QStringLiteral("en")}};
    std::unique_ptr<AppState> state;
    // The links opened, in order, when they open at once (without `desktopLinks`).
    QList<QUrl> openedLinks;

    // The desktop's portal and login manager are looked for on `sessionBus`; by default there is
    // no desktop. With `desktopLinks`, links open as in the application (the portal on that
    // bus, else xdg-open); without, every link opens at once.
    explicit ShellFixture(
        QDBusConnection sessionBus = QDBusConnection(QStringLiteral("tarvex-no-bus")),
        bool desktopLinks = false)
        : m_sessionBus(std::move(sessionBus)), m_desktopLinks(desktopLinks)
    {
        catalog->list = {AudioInputDevice{QStringLiteral("mic-1"), QStringLiteral("Desk mic")}};
        catalog->defaultInput = QStringLiteral("mic-1");
        // Tests open the application's windows only over an application that a fixture makes:
        // from here on, a warning of their QML engines fails the test.
        failOnQmlWarnings();
        state = std::make_unique<AppState>(preferences, platform());
        drainMainExecutor();
    }

    ~ShellFixture()
    {
        state.reset();
        drainMainExecutor();
    }

    // The service's origin: a closed port, so nothing is reached there.
    static QString serviceOrigin() { return QStringLiteral("https://127.0.0.1:1"); }

    PlatformServices platform()
    {
        const QString origin = serviceOrigin();
        PlatformServices platform;
        platform.secrets = keychain;
        platform.sharedSecretThread = true;
        platform.deviceCatalog = catalog;
        platform.makePermissions = [](DefaultsStore &storage) {
            return std::make_shared<NativeAudioPermissions>(storage);
        };
        platform.makeCapture = [factory = captures.factory()](auto) { return factory(); };
        platform.serviceOrigin = origin;
        platform.testEndpoints = {origin};
        platform.clock = clock;
        platform.bootClock = clock;
        platform.wallClock = WallClock([clock = clock] {
            return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate)
                .addMSecs(qint64(clock->now() * 1000));
        });
        platform.sharedThread = true;
        platform.dataFolder = folder.path();
        platform.cacheFolder = folder.filePath(QStringLiteral("cache"));
        if (!m_desktopLinks)
            platform.openBrowser = [this](QUrl url) {
                openedLinks.append(url);
                return OpenedLinks::answer(true);
            };
        platform.systemBus = QDBusConnection(QStringLiteral("tarvex-no-bus"));
        platform.sessionBus = m_sessionBus;
        platform.makePanel = [](CaptionOverlayController &) {
            return std::make_unique<QuietPanel>();
        };
        return platform;
    }

private:
    QDBusConnection m_sessionBus;
    bool m_desktopLinks = false;
};

} // namespace tarvex
