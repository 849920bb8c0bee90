/*
 * Fills a PlatformServices with this computer's audio, clocks, service origin, cache path and
 * build information; fields not set here keep their header defaults. Permissions and capture are
 * the only parts put off: they are made when their factories are called.
 */
#include "app/PlatformServices.h"

#include "account/DesktopAuthConfiguration.h"
#include "audio/NativeAudioCapture.h"
#include "audio/NativeAudioPermissions.h"
#include "audio/PulseDeviceCatalog.h"
#include "support/async/ContinuousClock.h"
#include "support/async/SystemClock.h"

#include <QDir>
#include <QStandardPaths>

namespace tarvex {

PlatformServices PlatformServices::system()
{
    PlatformServices platform;
    platform.deviceCatalog = std::make_shared<PulseDeviceCatalog>();
    // The store comes in with the call, so this function needs none to exist yet.
    platform.makePermissions = [](DefaultsStore &storage) {
        return std::make_shared<NativeAudioPermissions>(storage);
    };
    platform.makeCapture = [](std::shared_ptr<NativeAudioPermissions> permissions) {
        return std::make_shared<NativeAudioCapture>(std::move(permissions));
    };
    platform.serviceOrigin = DesktopAuthConfiguration::serviceOrigin();
    platform.clock = std::make_shared<SystemClock>();
    platform.bootClock = std::make_shared<ContinuousClock>();
    // Only joins the path; the folder is not created here.
    platform.cacheFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                               .filePath(QStringLiteral("updates"));
    platform.build = BuildInformation::current();
    return platform;
}

} // namespace tarvex
