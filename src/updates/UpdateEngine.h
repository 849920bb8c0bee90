#pragma once

#include "support/Date.h"

#include <optional>

namespace tarvex {

// What the update controller asks of the updater: the Updater in the application, a scripted
// stand-in in tests. Everything runs on the main thread.
class UpdateEngine
{
public:
    virtual ~UpdateEngine() = default;

    // Begins updating; throws UpdateFailure when this build or installation cannot update itself.
    virtual void start() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;
    virtual std::optional<Date> lastUpdateCheckDate() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
    // The application refused the quit that the install the user chose asked for: the prepared
    // update is offered for the install choice again.
    virtual void declineInstallation() = 0;
};

} // namespace tarvex
