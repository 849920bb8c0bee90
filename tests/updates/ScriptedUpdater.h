#pragma once

#include "updates/UpdateEngine.h"
#include "updates/UpdateFailure.h"
#include "updates/UpdateUserDriver.h"
#include "updates/UpdaterDelegate.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace tarvex {

// Stands in for the updater behind the update controller: the test plays the updater's part by
// calling the driver's callbacks with replies made here, and reads what the controller asked of
// the updater and how it answered. A reply the controller lets go without calling it is
// recorded as "dropped", which the real updater takes as "dismiss".
class ScriptedUpdater : public UpdateEngine
{
public:
    // What happened to one reply, acknowledgement or cancellation handed to the controller.
    struct Outcome
    {
        std::optional<UpdateChoice> choice;
        std::optional<UpdatePermissionResponse> permission;
        bool called = false;
        bool dropped = false;
    };
    using OutcomePointer = std::shared_ptr<Outcome>;

    ScriptedUpdater(UpdateUserDriver &driver, UpdaterDelegate &delegate)
        : driver(driver), delegate(delegate)
    { }

    UpdateUserDriver &driver;
    UpdaterDelegate &delegate;
    // The controller's calls, by name, in order.
    QStringList calls;
    std::optional<UpdateFailure> startFailure;
    bool automaticChecks = false;
    std::optional<Date> lastCheck;
    double interval = 0;

    void start() override
    {
        calls << QStringLiteral("start");
        if (startFailure)
            throw *startFailure;
    }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        calls << QStringLiteral("setAutomaticChecks(%1)").arg(value);
        automaticChecks = value;
    }
    void setUpdateCheckInterval(double seconds) override { interval = seconds; }
    std::optional<Date> lastUpdateCheckDate() const override { return lastCheck; }
    void checkForUpdates() override { calls << QStringLiteral("checkForUpdates"); }
    void checkForUpdatesInBackground() override
    {
        calls << QStringLiteral("checkForUpdatesInBackground");
    }
    void declineInstallation() override { calls << QStringLiteral("declineInstallation"); }

    // Replies that record their fate in `outcome`.
    static UpdateUserDriver::ChoiceReply choiceReply(const OutcomePointer &outcome)
    {
        const auto guard = dropGuard(outcome);
        return [outcome, guard](UpdateChoice choice) {
            outcome->called = true;
            outcome->choice = choice;
        };
    }
    static UpdateUserDriver::PermissionReply permissionReply(const OutcomePointer &outcome)
    {
        const auto guard = dropGuard(outcome);
        return [outcome, guard](const UpdatePermissionResponse &response) {
            outcome->called = true;
            outcome->permission = response;
        };
    }
    static UpdateUserDriver::Action action(const OutcomePointer &outcome)
    {
        const auto guard = dropGuard(outcome);
        return [outcome, guard] { outcome->called = true; };
    }

    // The usual scripts of the updater, each returning the outcome of what it handed over.
    OutcomePointer offer(const UpdateItem &item, bool userInitiated,
                         UpdateState::Stage stage = UpdateState::Stage::notDownloaded)
    {
        auto outcome = std::make_shared<Outcome>();
        driver.updateFound(item, UpdateState{userInitiated, stage}, choiceReply(outcome));
        return outcome;
    }
    OutcomePointer beginUserCheck()
    {
        auto outcome = std::make_shared<Outcome>();
        driver.userInitiatedCheckBegan(action(outcome));
        return outcome;
    }
    OutcomePointer beginDownload(quint64 expected)
    {
        auto outcome = std::make_shared<Outcome>();
        driver.downloadStarted(action(outcome));
        driver.expectedDownloadLength(expected);
        return outcome;
    }
    OutcomePointer ready()
    {
        auto outcome = std::make_shared<Outcome>();
        driver.readyToInstall(choiceReply(outcome));
        return outcome;
    }
    OutcomePointer error(UpdateFailure failure)
    {
        auto outcome = std::make_shared<Outcome>();
        driver.updaterError(failure, action(outcome));
        return outcome;
    }
    OutcomePointer nothingFound()
    {
        auto outcome = std::make_shared<Outcome>();
        driver.noUpdateFound(UpdateFailure::noUpdate, action(outcome));
        return outcome;
    }
    OutcomePointer askPermission()
    {
        auto outcome = std::make_shared<Outcome>();
        driver.permissionRequested(permissionReply(outcome));
        return outcome;
    }

private:
    static std::shared_ptr<void> dropGuard(const OutcomePointer &outcome)
    {
        const std::weak_ptr<Outcome> weak = outcome;
        return std::shared_ptr<void>(nullptr, [weak](void *) {
            if (const auto held = weak.lock(); held && !held->called)
                held->dropped = true;
        });
    }
};

} // namespace tarvex
