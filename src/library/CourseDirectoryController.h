#pragma once

#include "account/DesktopAuthConfiguration.h"
#include "library/AccountCourseDirectory.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tarvex {

class DefaultsStore;
class AccountController;
struct HttpsReply;
class JsonObjectReader;

// The signed-in account's course directory on this computer. It holds one directory for one
// owner: restored from that owner's cache entry as soon as the account is known, then confirmed
// or replaced by the service, which answers an unchanged directory with a bodiless 304 when it
// recognises the entity tag sent with the request. Screens ask it for course names, whether a
// chosen course is known to be gone, and where the course-management page is.
//
// Main thread only; no operation throws. A refresh result that arrives after the account or the
// owner changed is dropped, so an old reply can never write a directory or a cache entry for
// another user.
class CourseDirectoryController : public QObject
{
    Q_OBJECT

public:
    // One owner's cache entry: the directory last confirmed by the service and its entity tag.
    struct Cache
    {
        AccountCourseDirectory directory;
        std::optional<QString> etag;

        friend bool operator==(const Cache &, const Cache &) = default;

        static Cache fromJson(const JsonObjectReader &json);
        QJsonObject toJson() const;
    };

    // Cache entries and reply bodies larger than this are refused unread; it is also the reply
    // limit the request broker gives the course endpoint.
    static const qint64 maxBytes;
    // The longest entity tag kept, in UTF-8 bytes.
    static constexpr qsizetype maxEntityTagBytes = 1024;
    static const QString failureNotice;

    // The defaults key of `owner`'s cache entry: the prefix and the user identifier exactly as
    // the service gave it.
    static QString cacheKey(const QString &owner);
    // An entity tag the controller will keep and send back: at most maxEntityTagBytes in UTF-8,
    // without control or format characters, which could not be sent in a header as they are.
    static bool isAcceptableEntityTag(QStringView tag);

    // `configuration` names the service whose course endpoint and management page are used.
    CourseDirectoryController(AccountController &account, DefaultsStore &storage,
                              DesktopAuthConfiguration configuration, QObject *parent = nullptr);

    // Forgets everything about the current owner and stops a running refresh.
    void invalidate();
    // Takes the signed-in user as owner, restores that owner's cache entry and refreshes.
    void accountChanged();
    // Starts one refresh when the account allows it and none is running; the result arrives
    // later in the observable fields. A call while a refresh runs is dropped.
    void refresh();

    // The display text (a text key or the course's own name) for a course identifier: the
    // directory's name for the course, otherwise "uncategorised" when a confirmed directory
    // lacks it, otherwise the record's snapshot of the name or "directory unavailable".
    QString name(const std::optional<QString> &id, const std::optional<QString> &snapshot) const;
    // True when a directory confirmed by the service does not contain the course. A cached
    // directory, a failed refresh or a missing directory never declares a course gone.
    bool invalid(const std::optional<QString> &id) const;

    const std::optional<QString> &owner() const { return m_owner; }
    const std::optional<QString> &etag() const { return m_etag; }
    const std::optional<AccountCourseDirectory> &directory() const { return m_directory; }
    bool hasDirectory() const { return m_directory.has_value(); }
    bool busy() const { return m_busy; }
    // Whether a refresh would ask the service now: a signed-in account that is not blocked and
    // no refresh running.
    bool canRefresh() const;
    bool offline() const { return m_offline; }
    const std::optional<QString> &notice() const { return m_notice; }
    // The last refresh started; kept after it ends until the next refresh or invalidate().
    const JobHandle<void> &task() const { return m_task; }

    QString accountLanguage() const { return m_accountLanguage; }
    void setAccountLanguage(const QString &language) { assign(m_accountLanguage, language); }
    // The course-management web page: the origin, the account language, then "/courses".
    QUrl managementURL() const;

signals:
    void changed();

private:
    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value),
                        &CourseDirectoryController::changed);
    }
    // Every write of the directory notifies, even of an equal one.
    void setDirectory(std::optional<AccountCourseDirectory> directory);

    void restoreCache(const QString &owner);
    Task<void> performRefresh(AsyncScope::Stamp refresh, quint64 accountGeneration, QString owner);
    // Whether a reply or failure no longer belongs to the account and owner it was asked for.
    bool isStale(quint64 accountGeneration, const QString &owner) const;
    // Takes a reply that is not stale; false when it is a failure.
    bool accept(const HttpsReply &reply, const QString &owner);

    AccountController &m_account;
    DefaultsStore &m_storage;
    const DesktopAuthConfiguration m_configuration;
    std::optional<QString> m_owner;
    JobHandle<void> m_task;
    std::optional<QString> m_etag;
    std::optional<AccountCourseDirectory> m_directory;
    bool m_busy = false;
    bool m_offline = true;
    std::optional<QString> m_notice;
    QString m_accountLanguage = QStringLiteral("en");
    // Advanced by every refresh and invalidation: a refresh can tell whether it is still the
    // controller's current one. The refreshes end with the controller.
    AsyncScope m_refreshes;
};

} // namespace tarvex
