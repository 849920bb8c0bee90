#include "updates/Updater.h"

#include "support/DefaultsStore.h"
#include "support/HttpsFailure.h"
#include "support/HttpsTransport.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/Executor.h"
#include "support/async/Latch.h"
#include "support/async/MainExecutor.h"
#include "support/async/RunOn.h"
#include "updates/FolderRemoval.h"
#include "updates/UpdateArchive.h"
#include "updates/UpdateFailure.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateUserDriver.h"
#include "updates/UpdateVersion.h"
#include "updates/UpdaterDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <atomic>
#include <memory>

namespace tarvex {

const QString Updater::automaticChecksKey = QStringLiteral("tarvex.updates.automaticChecks");
const QString Updater::lastCheckDateKey = QStringLiteral("tarvex.updates.lastCheckDate");
const QString Updater::permissionAnsweredKey = QStringLiteral("tarvex.updates.permissionAnswered");
const QString Updater::skippedVersionKey = QStringLiteral("tarvex.updates.skippedVersion");
const QString Updater::stagedUpdateKey = QStringLiteral("tarvex.updates.stagedUpdate");

// A version unpacked and waiting, as the defaults store keeps it across runs.
struct Updater::Staged
{
    UpdateItem item;
    // The version that ran when the install was chosen, and whether its helper was started.
    QString fromVersion;
    bool installRequested = false;
};

namespace {

// A reply for the driver that resolves `latch` once; a reply the driver drops unanswered
// resolves it with `fallback`, so that the session never waits for an answer that cannot come.
template <class T, class Argument = const T &>
std::function<void(Argument)> replyTo(Latch<T> latch, T fallback)
{
    const std::shared_ptr<void> dropped(nullptr,
                                        [latch, fallback](void *) { latch.resolve(fallback); });
    return [latch, dropped](Argument value) { latch.resolve(T(value)); };
}

std::function<void()> acknowledgementFor(Latch<bool> latch)
{
    const std::shared_ptr<void> dropped(nullptr, [latch](void *) { latch.resolve(true); });
    return [latch, dropped] { latch.resolve(true); };
}

template <class T>
Task<T> valueOf(Latch<T> latch)
{
    co_return co_await latch.value();
}

// Waits for the user's answer; a cancelled session stops waiting at once.
template <class T>
Task<T> answer(Latch<T> latch)
{
    std::function<void()> onCancel = [latch] {
        latch.fail(std::make_exception_ptr(CancellationError()));
    };
    co_return co_await withCancellationHandler(valueOf(latch), std::move(onCancel));
}

// The downloaded archive as it is written off the main thread.
struct ArchiveFile
{
    QFile file;
    bool failed = false;

    void discard()
    {
        file.close();
        file.remove();
    }
};

} // namespace

Updater::Updater(BuildInformation build, UpdateUserDriver &driver, UpdaterDelegate &delegate,
                 Services services)
    : m_build(std::move(build)), m_driver(driver), m_delegate(delegate),
      m_services(std::move(services)), m_releaseNotes(mainExecutor()), m_jobs(mainExecutor())
{
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &Updater::applicationWillTerminate);
}

Updater::~Updater() = default;

void Updater::start()
{
    if (m_started)
        return;
    if (!m_build.updatesEnabled)
        throw UpdateFailure(UpdateFailure::badConfiguration);
    const auto key = QByteArray::fromBase64Encoding(m_build.publicKey.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != UpdateSignature::publicKeySize ||
        !UpdateVersion::parse(m_build.version) || !m_services.transport.admits(m_build.feedURL))
        throw UpdateFailure(UpdateFailure::badConfiguration);
    m_installation = Installation::locate(m_services.executablePath, m_build.version);
    m_started = true;

    // The helper that started this build waits to hear that it came up.
    Installation::confirmLaunch(m_build.version);
    // Only a start with something to say opens a session, so that a check asked for at once
    // is not taken for one asked during a session.
    const bool askPermission = !m_services.store.boolValue(permissionAnsweredKey).value_or(false) &&
                               m_delegate.shouldAskPermissionToCheck();
    if (staged() || askPermission)
        startSession([](Updater &self) { return self.runStartup(); }, true);
    startSchedule();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_services.store.boolValue(automaticChecksKey).value_or(false);
}

void Updater::setAutomaticallyChecksForUpdates(bool value)
{
    // Choosing in the settings answers the question as well as the question itself would.
    m_services.store.setValue(permissionAnsweredKey, true);
    m_services.store.setValue(automaticChecksKey, value);
    startSchedule();
}

void Updater::setUpdateCheckInterval(double seconds)
{
    m_checkInterval = seconds;
    startSchedule();
}

std::optional<Date> Updater::lastUpdateCheckDate() const
{
    return m_services.store.dateValue(lastCheckDateKey);
}

void Updater::checkForUpdates()
{
    if (!m_started)
        return;
    if (!m_installArmed && startSession([](Updater &self) { return self.runCheck(true); }, false))
        return;
    const QPointer<Updater> self(this);
    if (!m_installArmed && m_sessionQuiet && !m_userJoined) {
        // A session that has shown nothing yet (a check of its own accord waiting for the feed,
        // the start looking at a prepared version) takes the user's check on: its outcome is
        // reported as the answer to it, a check that finds nothing included.
        m_userJoined = true;
        const JobHandle<void> session = m_session;
        mainExecutor().post([self, session] {
            if (self && self->m_sessionQuiet && self->m_userJoined)
                self->m_driver.userInitiatedCheckBegan([session] { session.cancel(); });
        });
        return;
    }
    mainExecutor().post([self] {
        if (self)
            self->m_driver.focusUpdate();
    });
}

void Updater::checkForUpdatesInBackground()
{
    if (m_started && !m_installArmed && checkIsDue())
        startSession([](Updater &self) { return self.runCheck(false); }, true);
}

bool Updater::checkIsDue() const
{
    const std::optional<Date> last = lastUpdateCheckDate();
    const std::optional<Date> now = Date::fromDateTime(m_services.wallClock.now());
    if (!last || !now)
        return true;
    const double elapsed = now->secondsSince(*last);
    // A last check in the future means the clock was set back: check rather than wait for it.
    return elapsed < 0 || elapsed >= m_checkInterval;
}

bool Updater::startSession(std::function<Task<void>(Updater &)> body, bool quiet)
{
    if (m_session.isValid() && !m_session.isFinished())
        return false;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    m_sessionQuiet = quiet;
    m_userJoined = false;
    m_session = m_jobs.spawn([this, alive, body = std::move(body)]() -> Task<void> {
        bool cancelled = false;
        try {
            co_await body(*this);
        } catch (const CancellationError &) {
            cancelled = true;
        }
        if (!alive.isCurrent())
            co_return;
        m_sessionQuiet = false;
        m_userJoined = false;
        // The user stopped a check or a download; a destroyed updater tells no one.
        if (cancelled)
            m_driver.dismissUpdateInstallation();
    });
    return true;
}

void Updater::startSchedule()
{
    m_schedule.cancel();
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    m_schedule = m_jobs.spawn([this]() -> Task<void> {
        while (automaticallyChecksForUpdates() && !m_installArmed) {
            // A schedule replaced while it waited for a session ends here.
            if (co_await isCancelled())
                co_return;
            const JobHandle<void> session = m_session;
            if (session.isValid() && !session.isFinished()) {
                // A session ends by telling the driver how it went; nothing is left here.
                static_cast<void>(co_await attempt(session.value()));
                continue;
            }
            if (checkIsDue()) {
                startSession([](Updater &updater) { return updater.runCheck(false); }, true);
                continue;
            }
            Clock &clock = m_services.clock;
            const double since = Date::fromDateTime(m_services.wallClock.now())
                                     ->secondsSince(*lastUpdateCheckDate());
            try {
                co_await clock.sleep(m_checkInterval - since);
            } catch (const CancellationError &) {
                co_return; // checks were switched off, or the updater is going
            }
        }
    });
}

Task<void> Updater::runStartup()
{
    const std::optional<Staged> found = staged();
    m_sessionQuiet = !(found && found->installRequested);
    if (found && found->installRequested) {
        m_services.store.remove(stagedUpdateKey);
        Latch<bool> acknowledged;
        if (found->item.versionString == m_build.version) {
            // The new build runs: what it replaced, and the download, are no longer needed.
            removeVersion(found->fromVersion);
            const QString cache = m_services.cacheFolder;
            m_services.fileExecutor.post([cache] {
                QDir folder(cache);
                for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
                    folder.remove(name);
            });
            m_driver.installed(true, acknowledgementFor(acknowledged));
        } else {
            // The helper found the new build did not come up and put this one back.
            removeVersion(found->item.versionString);
            m_driver.updaterError(UpdateFailure::rolledBack, acknowledgementFor(acknowledged));
        }
        co_await answer(acknowledged);
        m_driver.dismissUpdateInstallation();
        co_return;
    }

    if (found) {
        const UpdateVersion version = *UpdateVersion::parse(found->item.versionString);
        const QString folder = m_installation->versionFolder(found->item.versionString);
        const QString expected = found->item.versionString;
        auto intact = [folder, expected] {
            QFile file(folder + QLatin1Char('/') + UpdateArchive::versionFileName);
            return !QFileInfo(folder).isSymLink() && file.open(QIODevice::ReadOnly) &&
                   QString::fromUtf8(file.read(256)).trimmed() == expected;
        };
        bool usable = false;
        if (version > *UpdateVersion::parse(m_build.version))
            usable = co_await runOn(m_services.fileExecutor, std::move(intact));
        if (usable) {
            m_sessionQuiet = false;
            co_await offer(found->item, std::exchange(m_userJoined, false), true);
            co_return;
        }
        m_services.store.remove(stagedUpdateKey);
        removeVersion(found->item.versionString);
    }

    // The user asked for a check while the start looked at what it found: it follows now.
    if (std::exchange(m_userJoined, false)) {
        m_sessionQuiet = false;
        co_await runCheck(true);
        co_return;
    }
    m_sessionQuiet = false;
    if (!m_services.store.boolValue(permissionAnsweredKey).value_or(false) &&
        m_delegate.shouldAskPermissionToCheck()) {
        Latch<std::optional<UpdatePermissionResponse>> permission;
        m_driver.permissionRequested(
            replyTo<std::optional<UpdatePermissionResponse>, const UpdatePermissionResponse &>(
                permission, std::nullopt));
        const std::optional<UpdatePermissionResponse> response = co_await answer(permission);
        if (response) {
            m_services.store.setValue(permissionAnsweredKey, true);
            m_services.store.setValue(automaticChecksKey, response->automaticUpdateChecks);
        }
        m_driver.dismissUpdateInstallation();
        startSchedule();
    }
}

Task<void> Updater::runCheck(bool userInitiated)
{
    if (userInitiated) {
        const JobHandle<void> session = m_session;
        m_driver.userInitiatedCheckBegan([session] { session.cancel(); });
    } else {
        // Until it has an outcome, a check of its own accord can become the user's.
        m_sessionQuiet = true;
    }
    if (const std::optional<Date> now = Date::fromDateTime(m_services.wallClock.now()))
        m_services.store.setValue(lastCheckDateKey, *now);

    std::optional<UpdateFailure> failure;
    QList<UpdateItem> items;
    try {
        HttpsRequest request;
        request.url = m_build.feedURL;
        request.replyLimit = feedLimit;
        const HttpsReply reply = co_await m_services.transport.send(std::move(request));
        if (reply.status != 200)
            throw UpdateFailure(UpdateFailure::feedUnavailable);
        items = UpdateFeed::read(reply.body);
    } catch (const HttpsFailure &error) {
        failure = error.value() == HttpsFailure::replyTooLarge ? UpdateFailure::feedInvalid
                                                               : UpdateFailure::feedUnavailable;
    } catch (const UpdateFailure &error) {
        failure = error;
    }
    m_sessionQuiet = false;
    userInitiated = userInitiated || std::exchange(m_userJoined, false);
    if (failure) {
        // A check of its own accord fails quietly; the next one is due a day later.
        co_await report(*failure, userInitiated);
        co_return;
    }

    const std::optional<UpdateItem> offered = UpdateFeed::offer(
        items, *UpdateVersion::parse(m_build.version),
        m_services.store.stringValue(skippedVersionKey).value_or(QString()), userInitiated);
    if (!offered) {
        if (userInitiated) {
            Latch<bool> acknowledged;
            m_driver.noUpdateFound(UpdateFailure::noUpdate, acknowledgementFor(acknowledged));
            co_await answer(acknowledged);
        }
        m_driver.dismissUpdateInstallation();
        co_return;
    }
    const std::optional<Staged> waiting = staged();
    const bool prepared = waiting && !waiting->installRequested &&
                          waiting->item.versionString == offered->versionString &&
                          QFileInfo::exists(m_installation->versionFolder(offered->versionString));
    co_await offer(prepared ? waiting->item : *offered, userInitiated, prepared);
}

Task<void> Updater::offer(UpdateItem item, bool userInitiated, bool prepared)
{
    Latch<UpdateChoice> choice;
    m_driver.updateFound(item,
                         UpdateState{userInitiated, prepared ? UpdateState::Stage::downloaded
                                                             : UpdateState::Stage::notDownloaded},
                         replyTo<UpdateChoice, UpdateChoice>(choice, UpdateChoice::dismiss));
    if (!item.releaseNotesURL.isEmpty())
        fetchReleaseNotes(item.releaseNotesURL);
    const UpdateChoice chosen = co_await answer(choice);
    m_releaseNotes.advance();

    if (chosen == UpdateChoice::skip) {
        m_services.store.setValue(skippedVersionKey, item.versionString);
        if (prepared) {
            m_services.store.remove(stagedUpdateKey);
            removeVersion(item.versionString);
        }
    }
    if (chosen != UpdateChoice::install || item.informationOnly) {
        m_driver.dismissUpdateInstallation();
        co_return;
    }
    if (!prepared) {
        std::optional<UpdateFailure> failure;
        try {
            co_await prepare(item);
        } catch (const UpdateFailure &error) {
            failure = error;
        }
        if (failure) {
            co_await report(*failure, true);
            co_return;
        }
    }
    co_await waitForInstallChoice(item);
}

Task<void> Updater::prepare(const UpdateItem &item)
{
    const QString archive =
        m_services.cacheFolder + QLatin1Char('/') + item.versionString + QStringLiteral(".update");
    co_await download(item, archive);

    m_driver.extractionStarted();
    // A version prepared earlier is replaced by this one.
    if (const std::optional<Staged> earlier = staged()) {
        m_services.store.remove(stagedUpdateKey);
        if (earlier->item.versionString != item.versionString)
            removeVersion(earlier->item.versionString);
    }
    const QString destination = m_installation->versionFolder(item.versionString);
    const QString incoming =
        m_installation->versionsFolder() + QStringLiteral("/.incoming-") + item.versionString;
    const QString running =
        QFileInfo(m_installation->versionFolder(m_build.version)).canonicalFilePath();
    const QPointer<Updater> self(this);
    // Set when the session is cancelled: the unpacking, which runs on to its end on the file
    // thread, stops at its next progress report and takes away what it unpacked.
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto progress = [self, stopped](double fraction) {
        if (stopped->load())
            throw CancellationError();
        mainExecutor().post([self, fraction] {
            if (self)
                self->m_driver.extractionProgress(fraction);
        });
    };
    auto unpack = [archive, incoming, destination, running, progress, stopped,
                   version = item.versionString, executable = m_installation->executable()] {
        FolderRemoval::remove(incoming);
        if (QFileInfo(destination).canonicalFilePath() == running)
            throw UpdateFailure(UpdateFailure::installFailed);
        FolderRemoval::remove(destination);
        try {
            UpdateArchive::unpack(archive, incoming, version, executable, progress);
        } catch (...) {
            QFile::remove(archive);
            throw;
        }
        QFile::remove(archive);
        if (stopped->load()) {
            FolderRemoval::remove(incoming);
            throw CancellationError();
        }
        if (!QDir().rename(incoming, destination)) {
            FolderRemoval::remove(incoming);
            throw UpdateFailure(UpdateFailure::installFailed);
        }
        // Cancelled while the folder took its name: it is never staged, so it goes.
        if (stopped->load()) {
            FolderRemoval::remove(destination);
            throw CancellationError();
        }
    };
    std::function<void()> onCancel = [stopped] { stopped->store(true); };
    bool cancelled = false;
    try {
        co_await withCancellationHandler(runOn(m_services.fileExecutor, std::move(unpack)),
                                         std::move(onCancel));
        // A cancel that came just as the unpacking finished, before its news reached this thread.
        co_await checkCancellation();
    } catch (const CancellationError &) {
        cancelled = true;
    }
    if (cancelled) {
        // The wait ends at once; an unpacking under way runs on to its next entry. Queued behind
        // it, the removals find whatever it left: the archive of an unpacking that never started,
        // the folder of one that had finished.
        m_services.fileExecutor.post([archive] { QFile::remove(archive); });
        removeVersion(item.versionString);
        throw CancellationError();
    }
    storeStaged(item, false);
}

Task<void> Updater::download(const UpdateItem &item, const QString &archive)
{
    Executor &files = m_services.fileExecutor;
    auto sink = std::make_shared<ArchiveFile>();
    auto open = [sink, archive, folder = m_services.cacheFolder] {
        // Private: other users on this computer have no business with what is downloaded.
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        sink->file.setFileName(archive);
        sink->failed = !sink->file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    };
    co_await runOn(files, std::move(open));
    if (sink->failed)
        throw UpdateFailure(UpdateFailure::downloadFailed);

    const JobHandle<void> session = m_session;
    m_driver.downloadStarted([session] { session.cancel(); });
    m_driver.expectedDownloadLength(quint64(item.contentLength));

    auto received = std::make_shared<qint64>(0);
    HttpsRequest request;
    request.url = item.fileURL;
    // The feed's length is the length: one byte more ends the download at once.
    request.replyLimit = item.contentLength;
    const QPointer<Updater> self(this);
    request.bodyReceiver = [sink, received, self](const QByteArray &piece) {
        if (!self)
            return;
        *received += piece.size();
        self->m_services.fileExecutor.post([sink, piece] {
            if (!sink->failed && sink->file.write(piece) != piece.size())
                sink->failed = true;
        });
        self->m_driver.downloadReceivedData(quint64(piece.size()));
    };
    // Whatever ends the download early, the partial file goes once the writes queued before it.
    auto discard = [sink, &files] { files.post([sink] { sink->discard(); }); };
    std::function<void()> onCancel = discard;

    bool failed = false;
    try {
        const HttpsReply reply = co_await withCancellationHandler(
            m_services.transport.send(std::move(request)), std::move(onCancel));
        failed = reply.status != 200 || *received != item.contentLength;
    } catch (const HttpsFailure &) {
        failed = true;
    }
    if (failed) {
        discard();
        throw UpdateFailure(UpdateFailure::downloadFailed);
    }

    auto verify = [sink, key = *QByteArray::fromBase64Encoding(m_build.publicKey.toLatin1()),
                   signature = item.edSignature] {
        sink->file.close();
        if (sink->failed) {
            sink->file.remove();
            throw UpdateFailure(UpdateFailure::downloadFailed);
        }
        QFile file(sink->file.fileName());
        bool matches = false;
        if (file.open(QIODevice::ReadOnly)) {
            if (uchar *bytes = file.map(0, file.size())) {
                matches = UpdateSignature::verify(
                    key, QByteArrayView(reinterpret_cast<const char *>(bytes), file.size()),
                    signature);
                file.unmap(bytes);
            }
        }
        if (!matches) {
            file.remove();
            throw UpdateFailure(UpdateFailure::signatureInvalid);
        }
    };
    co_await runOn(files, std::move(verify));
}

Task<void> Updater::waitForInstallChoice(const UpdateItem &item)
{
    for (;;) {
        Latch<UpdateChoice> choice;
        m_driver.readyToInstall(replyTo<UpdateChoice, UpdateChoice>(choice, UpdateChoice::dismiss));
        const UpdateChoice chosen = co_await answer(choice);
        if (chosen == UpdateChoice::install) {
            m_installArmed = true;
            const Latch<bool> declined;
            m_installDeclined = declined;
            // However the wait for the quit ends, the prepared version is no longer armed for it.
            AsyncScope::Guard armed = m_jobs.lowerOnExit([this] {
                m_installDeclined.reset();
                m_installArmed = false;
            });
            const QPointer<Updater> self(this);
            auto retry = [self] {
                if (self && self->m_requestTermination)
                    self->m_requestTermination();
            };
            m_driver.installing(false, retry);
            retry();
            // Normally the application quits and the session ends with it. When the quit is
            // refused after all, the prepared version waits for the user's choice again and a
            // later quit installs nothing.
            co_await answer(declined);
            armed.lower();
            startSchedule();
            continue;
        }
        if (chosen == UpdateChoice::skip) {
            m_services.store.setValue(skippedVersionKey, item.versionString);
            m_services.store.remove(stagedUpdateKey);
            removeVersion(item.versionString);
        }
        m_driver.dismissUpdateInstallation();
        co_return;
    }
}

void Updater::declineInstallation()
{
    if (m_installDeclined)
        m_installDeclined->resolve(true);
}

Task<void> Updater::report(const UpdateFailure &failure, bool show)
{
    if (show) {
        Latch<bool> acknowledged;
        m_driver.updaterError(failure, acknowledgementFor(acknowledged));
        co_await answer(acknowledged);
    }
    m_driver.dismissUpdateInstallation();
}

void Updater::fetchReleaseNotes(const QUrl &url)
{
    m_releaseNotes.advance();
    m_releaseNotes.spawn([this, url]() -> Task<void> {
        HttpsTransport &transport = m_services.transport;
        HttpsRequest request;
        request.url = url;
        request.replyLimit = releaseNotesLimit;
        std::optional<HttpsReply> reply;
        try {
            reply = co_await transport.send(std::move(request));
        } catch (const HttpsFailure &) {
            // Reported below, as a reply that is no success.
        }
        if (!reply || reply->status != 200) {
            m_driver.releaseNotesFailed(UpdateFailure::feedUnavailable);
            co_return;
        }
        std::optional<QString> mimeType;
        if (const std::optional<QByteArray> type = reply->header("Content-Type"))
            mimeType = QString::fromLatin1(type->split(';').constFirst().trimmed()).toLower();
        m_driver.releaseNotesDownloaded(reply->body, mimeType);
    });
}

void Updater::applicationWillTerminate()
{
    if (!m_installArmed || !m_installation)
        return;
    m_installArmed = false;
    const std::optional<Staged> waiting = staged();
    if (!waiting)
        return;
    // Recorded before the helper starts, so the next start knows an install was attempted.
    storeStaged(waiting->item, true);
    const QStringList arguments{m_installation->root(), m_installation->executable(),
                                m_build.version, waiting->item.versionString,
                                QString::number(m_services.applicationPid)};
    if (!QProcess::startDetached(m_services.helperPath, arguments))
        storeStaged(waiting->item, false);
}

std::optional<Updater::Staged> Updater::staged() const
{
    const std::optional<DefaultsValue::Dictionary> stored =
        m_services.store.dictionaryValue(stagedUpdateKey);
    if (!stored)
        return std::nullopt;
    const auto text = [&](const char *name) -> std::optional<QString> {
        const auto found = stored->constFind(QLatin1String(name));
        return found == stored->cend() ? std::nullopt : found->toString();
    };
    Staged result;
    result.item.versionString = text("version").value_or(QString());
    if (!UpdateVersion::parse(result.item.versionString))
        return std::nullopt;
    result.item.displayVersionString = text("displayVersion").value_or(result.item.versionString);
    result.item.itemDescription = text("description");
    result.item.itemDescriptionFormat = text("descriptionFormat").value_or(QStringLiteral("html"));
    result.item.infoURL = QUrl(text("infoURL").value_or(QString()));
    result.item.releaseNotesURL = QUrl(text("releaseNotesURL").value_or(QString()));
    result.fromVersion = text("fromVersion").value_or(QString());
    const auto requested = stored->constFind(QStringLiteral("installRequested"));
    result.installRequested = requested != stored->cend() && requested->toBool().value_or(false);
    return result;
}

void Updater::storeStaged(const UpdateItem &item, bool installRequested)
{
    DefaultsValue::Dictionary stored;
    stored.insert(QStringLiteral("version"), item.versionString);
    stored.insert(QStringLiteral("displayVersion"), item.displayVersionString);
    if (item.itemDescription)
        stored.insert(QStringLiteral("description"), *item.itemDescription);
    stored.insert(QStringLiteral("descriptionFormat"), item.itemDescriptionFormat);
    if (!item.infoURL.isEmpty())
        stored.insert(QStringLiteral("infoURL"), item.infoURL.toString(QUrl::FullyEncoded));
    if (!item.releaseNotesURL.isEmpty())
        stored.insert(QStringLiteral("releaseNotesURL"),
                      item.releaseNotesURL.toString(QUrl::FullyEncoded));
    stored.insert(QStringLiteral("fromVersion"), m_build.version);
    stored.insert(QStringLiteral("installRequested"), installRequested);
    m_services.store.setValue(stagedUpdateKey, stored);
}

void Updater::removeVersion(const QString &version)
{
    if (!m_installation || version.isEmpty() || version == m_build.version ||
        version == m_installation->currentVersion() || !UpdateVersion::parse(version))
        return;
    const QString folder = m_installation->versionFolder(version);
    m_services.fileExecutor.post([folder] { FolderRemoval::remove(folder); });
}

} // namespace tarvex
