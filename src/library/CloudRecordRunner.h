#pragma once

#include "cloud/CloudRecordCapabilities.h"
#include "cloud/CloudRecordMetadata.h"
#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "library/CloudRecordAPI.h"
#include "library/CloudRecordChanges.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarvex {

class AccountController;
class LessonRecordStoring;

// The signed-in account's cloud records as this computer knows them: the in-memory copy of the
// owner's cloud synchronisation state, and the one cloud operation under way. Synchronisation and
// every cloud change run as a body of the same runner, which loads the stored state, hands it to
// the body, stores what the body returns and publishes it; a failure is told as a notice, and a
// revision conflict of a rename is put to the user as a choice of names.
//
// Every run belongs to the account epoch of its start and is dropped, without touching anything,
// once reset() has begun a new one. Main thread only; no operation throws.
class CloudRecordRunner : public QObject
{
    Q_OBJECT

public:
    explicit CloudRecordRunner(std::shared_ptr<LessonRecordStoring> store,
                               QObject *parent = nullptr);

    void setAccount(AccountController *account);
    void setCloudAPI(std::shared_ptr<CloudRecordAPI> cloudAPI) { m_cloudAPI = std::move(cloudAPI); }
    void setCanStartOperation(std::function<bool()> gate) { m_canStartOperation = std::move(gate); }

    const CloudRecordState &state() const { return m_state; }
    bool busy() const { return m_busy; }
    // Whether the run under way carries out a change the user asked for (an upload, a rename,
    // a deletion, an answer to a rename conflict, or work on this computer that holds the
    // runner), rather than only bringing the service's records here (a synchronisation, a
    // download).
    bool changing() const { return m_busy && m_changing; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<QString> &failureCode() const { return m_failureCode; }
    const std::optional<CloudRecordCapabilities> &capabilities() const { return m_capabilities; }
    const std::optional<CloudRecordMetadata> &renameConflict() const { return m_renameConflict; }
    std::optional<QString> renameCandidate() const
    {
        return m_renameCandidate ? std::optional(m_renameCandidate->title) : std::nullopt;
    }
    // The account epoch: reset() begins a new one, and the runner's end ends it.
    AsyncScope::Stamp epoch() const { return m_epoch.stamp(); }

    // Whether a cloud change asked for now would start.
    bool canStart() const;
    // Brings the owner's state up to date with the service.
    void synchronise();
    void upload(const LessonRecord &record, bool forceNew, bool asNew);
    // Renames a live copy at its known `revision`.
    void rename(const QString &cloudId, const QString &title, qint64 revision);
    // Answers the revision conflict of a rename: keep the name asked for here, or take the
    // cloud's. Taken only where it is carried out at once: otherwise nothing happens and the
    // question stands.
    void resolveRename(bool keepLocal);
    // Asks the service to delete a live copy at its known `revision`.
    void remove(const QString &cloudId, qint64 revision);
    void download(const QString &cloudId);

    // For work on this computer that rewrites the owner's stored state: hold() keeps any cloud
    // run from loading the state before that write and saving its stale copy after it;
    // release() ends it.
    void hold();
    void release();
    // The owner's stored state. One the store could not read has been discarded by it: that is
    // told once, while `epoch` is still current, and the work goes on from the fresh state.
    Task<CloudRecordState> storedState(QString owner, AsyncScope::Stamp epoch);
    void publish(CloudRecordState state);
    // The signed-in identity was lost or restored: forgets everything of the former account.
    void reset();

signals:
    void changed();
    // A run has stored and published what it did: the list is to be read again.
    void landed();

private:
    friend class RecordsControllerProbe; // tests only

    using Body = std::function<CloudRecordChanges::Result(CloudRecordState, CloudRun)>;

    // What a run is, where its failure is answered differently (a rename's or a deletion's
    // revision conflict, a synchronisation's return to the stored state) or where it changes
    // nothing the user asked for (a synchronisation, a download).
    enum class Kind { other, rename, deletion, synchronisation, download };

    // The title of a cloud rename, with the copy and the account epoch it was asked for in.
    struct RenameCandidate
    {
        QString cloudId;
        QString title;
        std::uint64_t accountEpoch = 0;
        bool operator==(const RenameCandidate &) const = default;
    };

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &CloudRecordRunner::changed);
    }

    // Runs `body` as the one cloud operation under way; `cloudId` names the copy a deletion is
    // for.
    void start(Body body, Kind kind = Kind::other, QString cloudId = QString());
    Task<void> run(Body body, Kind kind, QString cloudId, QString owner, quint64 generation,
                   AsyncScope::Stamp epoch);
    // Loads, changes, stores and publishes; throws what failed.
    Task<void> perform(Body body, Kind kind, QString cloudId, QString owner, CloudRun context,
                       AsyncScope::Stamp epoch);
    // A synchronisation has the service's capabilities: shows them with the stored state; false
    // where cloud records are off and the run stops.
    bool publishCapabilities(const CloudRecordCapabilities &capabilities,
                             const CloudRecordState &stored);
    // Reports a failed run: the failure's code and message, or the general notice.
    void reportFailure(const std::exception_ptr &error, Kind kind, const QString &cloudId);

    const std::shared_ptr<LessonRecordStoring> m_store;
    QPointer<AccountController> m_account;
    std::shared_ptr<CloudRecordAPI> m_cloudAPI;
    std::function<bool()> m_canStartOperation = [] { return true; };
    CloudRecordState m_state;
    bool m_busy = false;
    // Whether the run that made the runner busy is a change; read only while busy.
    bool m_changing = false;
    std::optional<QString> m_notice;
    std::optional<QString> m_failureCode;
    std::optional<CloudRecordCapabilities> m_capabilities;
    std::optional<CloudRecordMetadata> m_renameConflict;
    std::optional<RenameCandidate> m_renameCandidate;
    // Cloud copies whose deletion the service refused for a stale revision: the next deletion
    // reads the current revision first.
    QSet<QString> m_staleDeletions;
    // The account epoch; the runs are its jobs.
    AsyncScope m_epoch;
};

} // namespace tarvex
