#pragma once

#include "support/Date.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Latch.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"
#include "updates/BuildInformation.h"
#include "updates/Installation.h"
#include "updates/UpdateEngine.h"
#include "updates/UpdateItem.h"
#include "updates/UpdateState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarvex {

class Clock;
class DefaultsStore;
class Executor;
class HttpsTransport;
class UpdateFailure;
class UpdateUserDriver;
class UpdaterDelegate;

// Finds, downloads, verifies, unpacks and installs new versions of the application.
//
// One update session runs at a time: a check, the offer it leads to, the download and unpacking
// the user chooses, the prepared version waiting to be installed. The updater tells its driver
// what happens and waits for the user's answers through it. Nothing is downloaded without the
// user's choice, nothing downloaded is unpacked before its Ed25519 signature over the whole
// archive has been verified, and nothing unpacked runs before the user chose to install it.
//
// A prepared version is unpacked beside the running one (versions/<version>). Installing asks
// the application to quit through its normal quit path; as it quits, the helper of the running
// build is started, which waits for it to end, switches `current`, starts the new build and
// switches back when that build does not come up. The next start reports how it went.
//
// Settings live in the defaults store under "tarvex.updates.*". Network work runs through the
// transport, file and signature work on `fileExecutor`; everything else, and every call to the
// driver, on the main thread.
class Updater : public QObject, public UpdateEngine
{
    Q_OBJECT
public:
    static constexpr double defaultCheckInterval = 86400;
    static constexpr qint64 feedLimit = 1024 * 1024;
    static constexpr qint64 releaseNotesLimit = 1024 * 1024;

    static const QString automaticChecksKey;
    static const QString lastCheckDateKey;
    static const QString permissionAnsweredKey;
    static const QString skippedVersionKey;
    static const QString stagedUpdateKey;

    struct Services
    {
        HttpsTransport &transport;
        DefaultsStore &store;
        Clock &clock;
        WallClock wallClock;
        // Runs file and signature work off the main thread; it must outlive the updater.
        Executor &fileExecutor;
        // A private folder for downloads.
        QString cacheFolder;
        // The running program, its links resolved.
        QString executablePath;
        // The helper that switches versions, from the running build.
        QString helperPath;
        // The process the helper waits for before it switches: the application's own.
        qint64 applicationPid = 0;
    };

    Updater(BuildInformation build, UpdateUserDriver &driver, UpdaterDelegate &delegate,
            Services services);
    ~Updater() override;

    // Checks that this build and its installation can update themselves and begins: reports how
    // the last install went, offers a version prepared before, asks for permission or starts
    // the background checks. Throws UpdateFailure when updating is not possible. Only the first
    // successful call has an effect.
    void start() override;

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool value) override;
    double updateCheckInterval() const { return m_checkInterval; }
    void setUpdateCheckInterval(double seconds) override;
    std::optional<Date> lastUpdateCheckDate() const override;

    // A check the user asked for. A session that has shown nothing yet (a check of its own
    // accord, the start) takes it on and reports its outcome as the answer; while another
    // session is under way, the driver is asked to show it.
    void checkForUpdates() override;
    // A check without user interface, made when one is due: none yet, or the check interval
    // has passed since the last one. Does nothing while a session is under way.
    void checkForUpdatesInBackground() override;

    // The application did not quit for the install the user chose: the prepared version is
    // offered for the install choice again (readyToInstall), and a later quit installs nothing.
    void declineInstallation() override;

    // Asks the application to quit through its normal quit path; set by the application.
    void setTerminationRequest(std::function<void()> request)
    {
        m_requestTermination = std::move(request);
    }
    // The application is quitting: an install the user chose starts its helper now. Called when
    // the application is about to quit.
    void applicationWillTerminate();

private:
    struct Staged;

    // Starts a session unless one is under way; a quiet one shows nothing until it has news.
    bool startSession(std::function<Task<void>(Updater &)> body, bool quiet);
    Task<void> runStartup();
    Task<void> runCheck(bool userInitiated);
    Task<void> offer(UpdateItem item, bool userInitiated, bool prepared);
    Task<void> prepare(const UpdateItem &item);
    Task<void> download(const UpdateItem &item, const QString &archive);
    Task<void> waitForInstallChoice(const UpdateItem &item);
    Task<void> report(const UpdateFailure &failure, bool userInitiated);
    void fetchReleaseNotes(const QUrl &url);
    void startSchedule();
    bool checkIsDue() const;

    std::optional<Staged> staged() const;
    void storeStaged(const UpdateItem &item, bool installRequested);
    // Removes a version folder (never the running or current one) on the file executor.
    void removeVersion(const QString &version);

    BuildInformation m_build;
    UpdateUserDriver &m_driver;
    UpdaterDelegate &m_delegate;
    Services m_services;
    std::optional<Installation> m_installation;
    double m_checkInterval = defaultCheckInterval;
    bool m_started = false;
    bool m_installArmed = false;
    // The running session has shown the user nothing yet, so a user's check can join it.
    bool m_sessionQuiet = false;
    // A user's check joined the running session and waits for its outcome.
    bool m_userJoined = false;
    std::function<void()> m_requestTermination;
    // Resolved when the application refuses the quit an install asked for.
    std::optional<Latch<bool>> m_installDeclined;
    JobHandle<void> m_session;
    JobHandle<void> m_schedule;
    // Advanced by every fetch: only the latest release notes are shown.
    AsyncScope m_releaseNotes;
    // The sessions and the schedule; never advanced, so they end only with the updater.
    AsyncScope m_jobs;
};

} // namespace tarvex
