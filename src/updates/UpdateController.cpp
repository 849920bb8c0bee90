/*
 * Turns the updater's reports into a phase, texts, progress and flags that views can bind to, and
 * carries the user's decisions back to the updater. A question arrives with a callback, which
 * waits in a field until a user operation answers it or the updater ends the session. start() has
 * to succeed before check() can reach the updater; from there reports move the phase from checking
 * through found, downloading, extracting and ready to installing, or end it in result. Two gates
 * set from outside decide separately whether an install may go ahead and whether the sheet may
 * open unasked.
 */
#include "updates/UpdateController.h"

#include "support/AssignAndNotify.h"
#include "support/DefaultsStore.h"
#include "updates/UpdateFailure.h"
#include "updates/UpdateSignature.h"

#include <QMetaEnum>
#include <QStringDecoder>
#include <QThread>

#include <cmath>
#include <limits>

namespace tarvex {

// A snooze counts only when both keys are stored, so later() writes them together and
// snoozedToday() reads them together.
const QString UpdateController::snoozedVersionKey = QStringLiteral("tarvex.update.snoozed.version");
const QString UpdateController::snoozedDateKey = QStringLiteral("tarvex.update.snoozed.date");
const QString UpdateController::installationFinishedText = QStringLiteral("安装已完成。");

namespace {

// Takes a pending reply out of its field before it runs, so that a reply which re-enters the
// controller finds the field empty.
template <class Function>
Function take(Function &field)
{
    Function taken = std::move(field);
    // A moved-from std::function is valid but unspecified, so only this assignment guarantees that
    // later tests of the field read as empty.
    field = nullptr;
    return taken;
}

} // namespace

// The storage is held by reference and must outlive the controller. The factory is merely kept
// here; no updater exists until start() calls it.
UpdateController::UpdateController(BuildInformation build, UpdaterFactory makeUpdater,
                                   DefaultsStore &storage, WallClock wallClock, QObject *parent)
    : QObject(parent), m_build(std::move(build)), m_makeUpdater(std::move(makeUpdater)),
      m_storage(storage), m_wallClock(std::move(wallClock))
{ }

UpdateController::~UpdateController() = default;

void UpdateController::setPresented(bool value)
{
    assignAndNotify(this, m_isPresented, value, &UpdateController::isPresentedChanged);
}

QString UpdateController::phaseName() const
{
    // The views receive the enumerator's spelling, so renaming a Phase case also changes the
    // string they compare with.
    return QString::fromLatin1(QMetaEnum::fromType<Phase>().valueToKey(int(m_phase)));
}

QDateTime UpdateController::lastCheckedDateTime() const
{
    return m_lastChecked ? m_lastChecked->toDateTime() : QDateTime();
}

QString UpdateController::currentVersion() const
{
    return m_build.displayVersion.isEmpty() ? QStringLiteral("—") : m_build.displayVersion;
}

QUrl UpdateController::offerInfoURL() const
{
    if (!m_item || !m_item->infoURL.isValid())
        return {};
    const QString scheme = m_item->infoURL.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return {};
    return m_item->infoURL;
}

void UpdateController::start()
{
    // An unavailable phase is final here: neither a disabled build nor a failed start is tried
    // again. Since check() also sets that phase when there is no updater, start() has to come
    // first.
    if (m_updater || m_phase == Phase::unavailable)
        return;
    if (!m_build.updatesEnabled) {
        setPhase(Phase::unavailable);
        return;
    }
    // With AbortOnBase64DecodingErrors a stray character makes the decoding fail; by default it
    // would be skipped and a damaged key could still decode to something.
    const auto key = QByteArray::fromBase64Encoding(m_build.publicKey.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != UpdateSignature::publicKeySize) {
        setPhase(Phase::unavailable);
        return;
    }
    // The updater stays in a local until its start succeeds. If UpdateFailure is thrown, the local
    // is destroyed on return and m_updater remains null, so isAvailable() stays false.
    std::unique_ptr<UpdateEngine> updater = m_makeUpdater(*this, *this);
    updater->setUpdateCheckInterval(checkInterval);
    try {
        updater->start();
    } catch (const UpdateFailure &error) {
        setPhase(Phase::unavailable);
        setDetail(error.localizedDescription());
        return;
    }
    // Stored before the signal, so that a listener which reads isAvailable() already gets true.
    m_updater = std::move(updater);
    emit availabilityChanged();
    setAutomaticChecksValue(m_updater->automaticallyChecksForUpdates());
    setLastChecked(m_updater->lastUpdateCheckDate());
    if (m_automaticChecks)
        m_updater->checkForUpdatesInBackground();
}

void UpdateController::check()
{
    if (!m_updater) {
        setPhase(Phase::unavailable);
        setPresented(true);
        return;
    }
    // Set before anything is shown or started: result() reads it to open the sheet even while the
    // automatic gate is closed.
    m_isManual = true;
    // A waiting question is brought back instead of starting a second check over it.
    if (m_permissionReply || m_choiceReply || m_acknowledgement)
        setPresented(true);
    else
        m_updater->checkForUpdates();
}

void UpdateController::grantPermission(bool automaticChecks)
{
    // The reply runs last, from a local, because it may call straight back into the controller; by
    // then the sheet is closed and the new setting published.
    const PermissionReply reply = take(m_permissionReply);
    setPresented(false);
    setAutomaticChecksValue(automaticChecks);
    if (reply)
        reply(UpdatePermissionResponse{automaticChecks, false, false});
}

void UpdateController::later()
{
    // Putting off the permission question counts as refusing automatic checks, so the updater
    // still gets an answer.
    if (m_phase == Phase::permission) {
        grantPermission(false);
        return;
    }
    if (m_phase == Phase::ready) {
        // The prepared update stays; it is offered again with a later check or start.
        cancel();
        return;
    }
    // The snooze is stored before the answer goes out, so an offer made from within the reply
    // already finds it.
    if (m_item) {
        m_storage.setValue(snoozedVersionKey, m_item->versionString);
        if (const std::optional<Date> now = Date::fromDateTime(m_wallClock.now()))
            m_storage.setValue(snoozedDateKey, *now);
    }
    setPresented(false);
    answerChoice(UpdateChoice::dismiss);
    // The test matters: runAcknowledgement() also clears m_isManual, which should happen only when
    // a result was really waiting.
    if (m_acknowledgement)
        runAcknowledgement();
}

void UpdateController::downloadOrInstall()
{
    if (!m_choiceReply)
        return;
    // One operation serves both questions. In the ready phase the answer means install, and the
    // gate is asked afresh instead of relying on the published m_installationAllowed; in other
    // phases it means download, which an information-only offer does not have.
    if (m_phase == Phase::ready) {
        if (!m_canInstall())
            return;
        // Both flags are set before the reply runs, because the reply may lead directly to a quit,
        // and mayTerminate() must then see an authorized install.
        m_installationAuthorized = true;
        setInstalling(true);
    } else if (!m_item || m_item->informationOnly) {
        return;
    }
    answerChoice(UpdateChoice::install);
}

void UpdateController::cancel()
{
    // Taken before the choice is answered: that reply may re-enter dismissUpdateInstallation(),
    // which empties the field, and the cancellation would then be lost. In the ready phase there
    // is usually none, and the dismiss answer alone does the work.
    const Action cancellation = take(m_cancellation);
    // Letting a question go is "not now": the version is offered again, a prepared one stays.
    answerChoice(UpdateChoice::dismiss);
    if (cancellation)
        cancellation();
    setInstalling(false);
    m_installationAuthorized = false;
    m_reofferShown = false;
    setPresented(false);
}

void UpdateController::acknowledge()
{
    // Hidden first, so that a sheet opened from within the acknowledgement is not closed again
    // afterwards.
    setPresented(false);
    runAcknowledgement();
}

void UpdateController::setAutomaticChecks(bool value)
{
    if (m_updater)
        m_updater->setAutomaticallyChecksForUpdates(value);
    // Without an updater the setting has nowhere to go, so the published value stays false
    // whatever was asked.
    setAutomaticChecksValue(m_updater && value);
}

void UpdateController::eligibilityChanged()
{
    // This only opens the sheet and leaves an open one alone. A prepared update needs both gates;
    // a found offer or permission question needs the presentation gate and no snooze for today.
    setInstallationAllowed(m_canInstall());
    if (m_phase == Phase::ready && m_installationAllowed && m_mayPresentAutomatically())
        setPresented(true);
    if ((m_phase == Phase::found || m_phase == Phase::permission) && m_mayPresentAutomatically() &&
        !snoozedToday())
        setPresented(true);
}

bool UpdateController::mayTerminate() const
{
    // Authorization is tested first because the chosen install itself needs the quit. For example,
    // with m_installing true and a choice still waiting, the last line gives !(true && false), so
    // the quit is allowed; once that choice is gone without authorization, it is refused.
    if (m_installationAuthorized)
        return m_canInstall();
    // Only an installation under way holds the quit; a check, a download or a preparation is
    // stopped once the quit goes ahead, and a waiting question lapses.
    return !(m_installing && !m_choiceReply);
}

void UpdateController::prepareForTermination()
{
    // An install that is authorized or running must be left alone, since cancel() would clear its
    // flags just as the application ends.
    if (m_installationAuthorized || (m_installing && !m_choiceReply))
        return;
    // The updater removes what it received or unpacked.
    cancel();
}

void UpdateController::terminationRefused()
{
    // The flags and phase are put back before declineInstallation(), because the updater may call
    // readyToInstall() from inside it. That call reads m_reofferShown to keep the sheet up, and
    // brings the new reply; until then downloadOrInstall() has nothing to answer and returns.
    if (m_installationAuthorized) {
        // The install gate closed between the user's choice and the quit it asked for.
        m_installationAuthorized = false;
        setInstalling(false);
        setInstallationAllowed(m_canInstall());
        setPhase(Phase::ready);
        m_reofferShown = true;
        if (m_updater)
            m_updater->declineInstallation();
    }
    setPresented(true);
}

void UpdateController::permissionRequested(PermissionReply reply)
{
    // The fields have no locks, so the driver callbacks check for the owning thread; Q_ASSERT does
    // this only in builds with assertions enabled.
    Q_ASSERT(QThread::currentThread() == thread());
    m_permissionReply = std::move(reply);
    setPhase(Phase::permission);
    // If the gate is closed the reply simply waits; eligibilityChanged() or check() can show the
    // question later.
    setPresented(m_mayPresentAutomatically());
}

void UpdateController::userInitiatedCheckBegan(Action cancellation)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_cancellation = std::move(cancellation);
    setPhase(Phase::checking);
    setPresented(true);
}

void UpdateController::updateFound(const UpdateItem &item, const UpdateState &state,
                                   ChoiceReply reply)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The check this would have stopped is over, so a later cancel() must not run it.
    m_cancellation = nullptr;
    setLastChecked(updaterLastChecked());
    m_item = item;
    emit offerChanged();
    assignAndNotify(this, m_version, item.displayVersionString, &UpdateController::versionChanged);
    // Only plain text is taken from the item. Any other format leaves the notes empty, until
    // releaseNotesDownloaded() perhaps fills them.
    setReleaseNotes(item.itemDescriptionFormat == QLatin1String("plain-text")
                        ? item.itemDescription.value_or(QString())
                        : QString());
    assignAndNotify(this, m_hasUpdate, true, &UpdateController::hasUpdateChanged);
    m_isManual = state.userInitiated;
    // This release was already prepared, so the question is about installing, not downloading.
    // `installing` is published although the choice is open; the waiting reply is what keeps
    // mayTerminate() from refusing a quit.
    if (state.stage == UpdateState::Stage::installing) {
        setInstallationAllowed(m_canInstall());
        setInstalling(true);
        setPhase(Phase::ready);
    } else {
        setPhase(Phase::found);
    }
    // In place before the sheet is shown, so the question can be answered as soon as it appears.
    m_choiceReply = std::move(reply);

    // A check the user asked for ignores both the gate and the snooze. Otherwise the sheet is
    // closed when either stands in the way, while the reply goes on waiting.
    if (m_isManual)
        setPresented(true);
    else if (m_mayPresentAutomatically() && !snoozedToday())
        setPresented(m_phase == Phase::ready ? m_installationAllowed : true);
    else
        setPresented(false);
}

void UpdateController::releaseNotesDownloaded(const QByteArray &data,
                                              const std::optional<QString> &mimeType)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The match is exact: a missing type, or one with parameters such as "text/plain;
    // charset=utf-8", leaves the present notes untouched.
    if (mimeType != QStringLiteral("text/plain"))
        return;
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call. decode() works lazily, so the conversion to QString must come before hasError() is
    // read.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    setReleaseNotes(decoder.hasError() ? QString() : text);
}

void UpdateController::releaseNotesFailed(const UpdateFailure &)
{
    // The offer stands without its notes.
}

void UpdateController::noUpdateFound(const UpdateFailure &error, Action acknowledgement)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A failure in updaterError() leaves this flag alone, because it says nothing about whether a
    // newer version exists.
    assignAndNotify(this, m_hasUpdate, false, &UpdateController::hasUpdateChanged);
    result(error.localizedDescription(), std::move(acknowledgement));
}

void UpdateController::updaterError(const UpdateFailure &error, Action acknowledgement)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Whatever was under way has ended: a quit is no longer held for it.
    setInstalling(false);
    m_installationAuthorized = false;
    result(error.localizedDescription(), std::move(acknowledgement));
}

void UpdateController::downloadStarted(Action cancellation)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_cancellation = std::move(cancellation);
    setPhase(Phase::downloading);
    // The counters start over for each download, so the expected length has to be reported after
    // this call.
    setProgress(0);
    m_receivedBytes = 0;
    m_expectedBytes = 0;
}

void UpdateController::expectedDownloadLength(quint64 length)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_expectedBytes = length;
}

void UpdateController::downloadReceivedData(quint64 length)
{
    Q_ASSERT(QThread::currentThread() == thread());
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    // The sum stops at the largest value instead of wrapping round to a small one. With 1200 bytes
    // expected, 300 received give 0.25 and 1500 give 1.0; an expected length of 0 means no ratio
    // can be formed, and progress stays at 0.
    m_receivedBytes = length > largest - m_receivedBytes ? largest : m_receivedBytes + length;
    setProgress(m_expectedBytes == 0
                    ? 0
                    : std::min(double(m_receivedBytes) / double(m_expectedBytes), 1.0));
}

void UpdateController::extractionStarted()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The download's cancellation is kept: it also stops the preparation, which a quit needs.
    // `installing` waits for the user's choice to install: preparing an update holds nothing
    // else in the application back.
    setPhase(Phase::extracting);
    // Extraction has its own scale from 0 to 1, so the bar goes back from where the download left
    // it.
    setProgress(0);
}

void UpdateController::extractionProgress(double fraction)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // std::clamp would pass NaN through, hence the finite test first; an infinite value also
    // becomes 0, not 1.
    setProgress(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0);
}

void UpdateController::readyToInstall(ChoiceReply reply)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_cancellation = nullptr;
    m_choiceReply = std::move(reply);
    setPhase(Phase::ready);
    setInstallationAllowed(m_canInstall());
    // The exchange uses up the flag in one step: a re-offer after a refused quit shows regardless
    // of the gates, and the next one follows them again.
    setPresented(std::exchange(m_reofferShown, false) ||
                 (m_installationAllowed && m_mayPresentAutomatically()));
}

void UpdateController::installing(bool, Action)
{
    Q_ASSERT(QThread::currentThread() == thread());
    setPhase(Phase::installing);
    setInstalling(true);
}

void UpdateController::installed(bool relaunched, Action acknowledgement)
{
    Q_ASSERT(QThread::currentThread() == thread());
    setInstalling(false);
    result(relaunched ? QString() : installationFinishedText, std::move(acknowledgement));
}

void UpdateController::dismissUpdateInstallation()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The callbacks are dropped without being run, since the updater itself is ending the session.
    // The offer, its version and hasUpdate stay, so views can still point to a known update.
    m_permissionReply = nullptr;
    m_choiceReply = nullptr;
    m_acknowledgement = nullptr;
    m_cancellation = nullptr;
    setInstalling(false);
    m_installationAuthorized = false;
    m_reofferShown = false;
    m_isManual = false;
    setPresented(false);
    setPhase(Phase::idle);
    setAutomaticChecksValue(m_updater && m_updater->automaticallyChecksForUpdates());
    setLastChecked(updaterLastChecked());
}

void UpdateController::focusUpdate()
{
    Q_ASSERT(QThread::currentThread() == thread());
    setPresented(true);
}

void UpdateController::result(const QString &text, Action acknowledgement)
{
    m_cancellation = nullptr;
    // An unanswered choice is void once the session has a result; only the acknowledgement can be
    // given now.
    m_choiceReply = nullptr;
    m_acknowledgement = std::move(acknowledgement);
    // Set before the phase, so a view reacting to phaseChanged already reads the new text.
    setDetail(text);
    setLastChecked(updaterLastChecked());
    setPhase(Phase::result);
    setPresented(m_isManual || m_mayPresentAutomatically());
}

bool UpdateController::snoozedToday() const
{
    if (!m_item)
        return false;
    const std::optional<QString> version = m_storage.stringValue(snoozedVersionKey);
    const std::optional<Date> date = m_storage.dateValue(snoozedDateKey);
    if (!version || !date || *version != m_item->versionString)
        return false;
    const QDateTime snoozed = date->toDateTime();
    // Calendar days in local time are compared, not 24 hours: an offer put off at 23:50 may show
    // again at 00:10. Another version is not covered by the snooze, as the version test above has
    // already returned.
    return snoozed.isValid() &&
           snoozed.toLocalTime().date() == m_wallClock.now().toLocalTime().date();
}

std::optional<Date> UpdateController::updaterLastChecked() const
{
    return m_updater ? m_updater->lastUpdateCheckDate() : std::nullopt;
}

void UpdateController::answerChoice(UpdateChoice choice)
{
    // The local copy keeps the function alive while it runs, even if the updater stores a new
    // reply in the field meanwhile.
    if (const ChoiceReply reply = take(m_choiceReply))
        reply(choice);
}

void UpdateController::runAcknowledgement()
{
    // The question the user asked is answered: later results of checks made on their own
    // follow the automatic-presentation gate again.
    m_isManual = false;
    if (const Action acknowledgement = take(m_acknowledgement))
        acknowledgement();
}

void UpdateController::setInstalling(bool value)
{
    assignAndNotify(this, m_installing, value, &UpdateController::installingChanged);
}

void UpdateController::setPhase(Phase value)
{
    assignAndNotify(this, m_phase, value, &UpdateController::phaseChanged);
}

void UpdateController::setProgress(double value)
{
    assignAndNotify(this, m_progress, value, &UpdateController::progressChanged);
}

void UpdateController::setInstallationAllowed(bool value)
{
    // The value is a snapshot of the install gate, refreshed when a prepared update arrives, a
    // quit is refused or eligibilityChanged() is called.
    assignAndNotify(this, m_installationAllowed, value,
                    &UpdateController::installationAllowedChanged);
}

void UpdateController::setLastChecked(std::optional<Date> value)
{
    assignAndNotify(this, m_lastChecked, value, &UpdateController::lastCheckedChanged);
}

void UpdateController::setAutomaticChecksValue(bool value)
{
    // Updates just the published copy; setAutomaticChecks() is the path that also tells the
    // updater.
    assignAndNotify(this, m_automaticChecks, value, &UpdateController::automaticChecksChanged);
}

void UpdateController::setDetail(const QString &value)
{
    // Dismissal does not clear the text, so it describes the current state only together with the
    // phase.
    assignAndNotify(this, m_detail, value, &UpdateController::detailChanged);
}

void UpdateController::setReleaseNotes(const QString &value)
{
    assignAndNotify(this, m_releaseNotes, value, &UpdateController::releaseNotesChanged);
}

} // namespace tarvex
