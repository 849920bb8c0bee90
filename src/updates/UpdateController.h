#pragma once

#include "support/async/WallClock.h"
#include "updates/BuildInformation.h"
#include "updates/UpdateEngine.h"
#include "updates/UpdateItem.h"
#include "updates/UpdateUserDriver.h"
#include "updates/UpdaterDelegate.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class DefaultsStore;

// The application's one link to the updater. It decides whether this build offers updates at
// all, starts the updater, and as its driver turns every report into a phase with texts,
// progress and flags for the update sheet, the settings section and the menu entry. It keeps
// the updater's questions until the user answers them, remembers an offer put off with "Later"
// for the rest of the day, and publishes `installing`, by which the rest of the application
// holds back lessons, sign-in, record changes and audio-source switches.
//
// Nothing is installed without the user's choice in the sheet and the application's consent
// through `canInstall`; the sheet comes up by itself only while `mayPresentAutomatically`
// allows it. A question the controller lets go unanswered counts as "not now" for the updater:
// only the user's own choice skips a version.
//
// Main thread only.
class UpdateController : public QObject, public UpdateUserDriver, public UpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The phase by its case name ("found"), for the views.
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool automaticChecks READ automaticChecks NOTIFY automaticChecksChanged)
    Q_PROPERTY(QDateTime lastChecked READ lastCheckedDateTime NOTIFY lastCheckedChanged)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY hasUpdateChanged)
    Q_PROPERTY(bool installationAllowed READ installationAllowed NOTIFY installationAllowedChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY offerChanged)
    Q_PROPERTY(bool offerIsInformationOnly READ offerIsInformationOnly NOTIFY offerChanged)
    Q_PROPERTY(QUrl offerInfoURL READ offerInfoURL NOTIFY offerChanged)

public:
    enum class Phase {
        idle,
        unavailable,
        permission,
        checking,
        found,
        downloading,
        extracting,
        ready,
        installing,
        result,
    };
    Q_ENUM(Phase)

    // Makes the updater, with the controller as its driver and delegate. The composition root's
    // factory also hands the updater the application's quit path.
    using UpdaterFactory =
        std::function<std::unique_ptr<UpdateEngine>(UpdateUserDriver &, UpdaterDelegate &)>;

    static const QString snoozedVersionKey;
    static const QString snoozedDateKey;
    static constexpr double checkInterval = 86400;
    // The result text of an install that did not relaunch the application.
    static const QString installationFinishedText;

    // `storage` keeps the offer put off with "Later"; `wallClock` tells what "today" is.
    UpdateController(BuildInformation build, UpdaterFactory makeUpdater, DefaultsStore &storage,
                     WallClock wallClock = WallClock(), QObject *parent = nullptr);
    ~UpdateController() override;

    // Installation gate and the gate for showing the sheet without a user request. Both answer
    // false until the composition root sets them.
    void setCanInstall(std::function<bool()> gate) { m_canInstall = std::move(gate); }
    void setMayPresentAutomatically(std::function<bool()> gate)
    {
        m_mayPresentAutomatically = std::move(gate);
    }

    bool isPresented() const { return m_isPresented; }
    // For the application and tests; the views never set it, the operations do.
    void setPresented(bool value);
    bool installing() const { return m_installing; }
    Phase phase() const { return m_phase; }
    QString phaseName() const;
    const QString &version() const { return m_version; }
    const QString &releaseNotes() const { return m_releaseNotes; }
    // A text key of the interface-language tables, or empty.
    const QString &detail() const { return m_detail; }
    double progress() const { return m_progress; }
    bool automaticChecks() const { return m_automaticChecks; }
    const std::optional<Date> &lastChecked() const { return m_lastChecked; }
    QDateTime lastCheckedDateTime() const;
    bool hasUpdate() const { return m_hasUpdate; }
    bool installationAllowed() const { return m_installationAllowed; }

    // The running version as the user knows it; "—" when the build names none.
    QString currentVersion() const;
    bool isAvailable() const { return m_updater != nullptr; }
    bool hasOffer() const { return m_item.has_value(); }
    bool offerIsInformationOnly() const { return m_item && m_item->informationOnly; }
    // The offer's information page when it is a web address (http or https); empty otherwise,
    // so that a feed cannot make the sheet open a local file or start another program.
    QUrl offerInfoURL() const;

    // Sets up and starts the updater once; later calls do nothing.
    Q_INVOKABLE void start();
    // A check the user asked for, or the pending question shown again.
    Q_INVOKABLE void check();
    Q_INVOKABLE void grantPermission(bool automaticChecks);
    Q_INVOKABLE void later();
    Q_INVOKABLE void downloadOrInstall();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void acknowledge();
    Q_INVOKABLE void setAutomaticChecks(bool value);
    // The application's install eligibility changed: a held-back question may show now.
    void eligibilityChanged();
    // Whether the application may quit now; changes nothing. An installation under way holds
    // the quit; once the user chose to install, the answer is the installation gate's.
    bool mayTerminate() const;
    // The quit goes ahead: a check, a download or a preparation under way is stopped and its
    // files go; an update waiting to be installed stays for later; an install the user chose
    // runs as the application ends.
    void prepareForTermination();
    // The application refused a quit for the update's sake: the sheet shows, and an install the
    // user chose goes back to the ready phase, where it can be chosen again or cancelled.
    void terminationRefused();

    // UpdaterDelegate
    bool shouldAskPermissionToCheck() override { return true; }

    // UpdateUserDriver
    void permissionRequested(PermissionReply reply) override;
    void userInitiatedCheckBegan(Action cancellation) override;
    void updateFound(const UpdateItem &item, const UpdateState &state, ChoiceReply reply) override;
    void releaseNotesDownloaded(const QByteArray &data,
                                const std::optional<QString> &mimeType) override;
    void releaseNotesFailed(const UpdateFailure &error) override;
    void noUpdateFound(const UpdateFailure &error, Action acknowledgement) override;
    void updaterError(const UpdateFailure &error, Action acknowledgement) override;
    void downloadStarted(Action cancellation) override;
    void expectedDownloadLength(quint64 length) override;
    void downloadReceivedData(quint64 length) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstall(ChoiceReply reply) override;
    void installing(bool applicationTerminated, Action retryTerminatingApplication) override;
    void installed(bool relaunched, Action acknowledgement) override;
    void dismissUpdateInstallation() override;
    void focusUpdate() override;

signals:
    void isPresentedChanged();
    void installingChanged();
    void phaseChanged();
    void versionChanged();
    void releaseNotesChanged();
    void detailChanged();
    void progressChanged();
    void automaticChecksChanged();
    void lastCheckedChanged();
    void hasUpdateChanged();
    void installationAllowedChanged();
    void availabilityChanged();
    void offerChanged();

private:
    void result(const QString &text, Action acknowledgement);
    bool snoozedToday() const;
    std::optional<Date> updaterLastChecked() const;
    // Answers the pending choice, if any, after clearing it.
    void answerChoice(UpdateChoice choice);
    // Runs the pending acknowledgement, if any, after clearing it.
    void runAcknowledgement();

    void setInstalling(bool value);
    void setPhase(Phase value);
    void setProgress(double value);
    void setInstallationAllowed(bool value);
    void setLastChecked(std::optional<Date> value);
    void setAutomaticChecksValue(bool value);
    void setDetail(const QString &value);
    void setReleaseNotes(const QString &value);

    BuildInformation m_build;
    UpdaterFactory m_makeUpdater;
    DefaultsStore &m_storage;
    WallClock m_wallClock;

    bool m_isPresented = false;
    bool m_installing = false;
    Phase m_phase = Phase::idle;
    QString m_version;
    QString m_releaseNotes;
    QString m_detail;
    double m_progress = 0;
    bool m_automaticChecks = false;
    std::optional<Date> m_lastChecked;
    bool m_hasUpdate = false;
    bool m_installationAllowed = false;

    std::unique_ptr<UpdateEngine> m_updater;
    PermissionReply m_permissionReply;
    ChoiceReply m_choiceReply;
    Action m_acknowledgement;
    // Stops a user's check, or a download and its preparation: kept until the update is
    // ready, so that quitting can stop the preparation too.
    Action m_cancellation;
    std::optional<UpdateItem> m_item;
    quint64 m_expectedBytes = 0;
    quint64 m_receivedBytes = 0;
    std::function<bool()> m_canInstall = [] { return false; };
    std::function<bool()> m_mayPresentAutomatically = [] { return false; };
    bool m_isManual = false;
    bool m_installationAuthorized = false;
    // A refused install waits for the updater to offer it again; the sheet stays up for it.
    bool m_reofferShown = false;
};

} // namespace tarvex
