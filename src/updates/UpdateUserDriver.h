#pragma once

#include "updates/UpdateChoice.h"
#include "updates/UpdateFailure.h"
#include "updates/UpdateItem.h"
#include "updates/UpdatePermissionResponse.h"
#include "updates/UpdateState.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace tarvex {

// What the updater shows the user, and how the user's answers come back: the updater calls these
// on the main thread, never from inside a call the driver made to it, and waits for a reply or an
// acknowledgement where one is passed. A reply or acknowledgement counts once; one that is
// dropped without being called counts as "dismiss" (or as acknowledged).
class UpdateUserDriver
{
public:
    using PermissionReply = std::function<void(const UpdatePermissionResponse &)>;
    using ChoiceReply = std::function<void(UpdateChoice)>;
    using Action = std::function<void()>;

    virtual ~UpdateUserDriver() = default;

    // May the application look for updates by itself?
    virtual void permissionRequested(PermissionReply reply) = 0;
    // A check the user asked for has begun; `cancellation` stops it.
    virtual void userInitiatedCheckBegan(Action cancellation) = 0;
    // A newer release is offered: at stage notDownloaded the install choice downloads it, at
    // downloaded it goes on to readyToInstall.
    virtual void updateFound(const UpdateItem &item, const UpdateState &state,
                             ChoiceReply reply) = 0;
    // The release notes of the offered release, with their media type ("text/plain") when the
    // server named one.
    virtual void releaseNotesDownloaded(const QByteArray &data,
                                        const std::optional<QString> &mimeType) = 0;
    virtual void releaseNotesFailed(const UpdateFailure &error) = 0;
    // A check the user asked for found nothing newer.
    virtual void noUpdateFound(const UpdateFailure &error, Action acknowledgement) = 0;
    virtual void updaterError(const UpdateFailure &error, Action acknowledgement) = 0;
    // The download has begun; `cancellation` stops it and removes what was received.
    virtual void downloadStarted(Action cancellation) = 0;
    virtual void expectedDownloadLength(quint64 length) = 0;
    virtual void downloadReceivedData(quint64 length) = 0;
    // The download is complete and verified; it is being unpacked.
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    // The release is prepared: the install choice installs it and relaunches the application.
    virtual void readyToInstall(ChoiceReply reply) = 0;
    // The install is under way: the application is asked to quit, and the new version starts
    // once it has. `retryTerminatingApplication` asks again.
    virtual void installing(bool applicationTerminated, Action retryTerminatingApplication) = 0;
    // Found at start: the update chosen before the last quit is now running.
    virtual void installed(bool relaunched, Action acknowledgement) = 0;
    // The update session is over, whatever it came to.
    virtual void dismissUpdateInstallation() = 0;
    // The user asked for a check while an update session is already under way.
    virtual void focusUpdate() = 0;
};

} // namespace tarvex
