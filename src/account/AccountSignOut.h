#pragma once

#include "account/AccountCleanupQueue.h"
#include "account/BrowserSignIn.h"
#include "account/DesktopTokenStoring.h"
#include "account/RetiredSession.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvex {

// The end of a stored sign-in, at a sign-out or before a new sign-in, as far as it must hold
// beyond this launch. The controller ends the sign-in in memory; here the token store is handed
// the whole end of the stored session as one operation the moment it is asked for, so that the
// application quitting right after (an unlock prompt still open, one round trip of the keyring)
// cannot bring the session back at the next launch. The logout of the family at the service, which
// a quit may cut short, is remembered by the store and sent at the next launch before anything
// else uses the account.
//
// Its jobs run in the controller's scope that never advances: no caller that gives up stops them.
class AccountSignOut : public QObject
{
    Q_OBJECT

public:
    AccountSignOut(std::shared_ptr<DesktopTokenStoring> store, AccountCleanupQueue &cleanup,
                   BrowserSignIn &signIn, AsyncScope &jobs, QObject *parent = nullptr);

    // The user's sign-out, once the controller has ended the sign-in in memory: the stored session
    // ends as retireStored() says, then the browser sign-in that was `open` is withdrawn at the
    // service too, so that its page cannot finish it. Throws only CancellationError, when its
    // caller gives up.
    Task<void> signOut(AsyncScope::Stamp operation, std::optional<BrowserSignIn::Attempt> open);

    // Ends the stored session: the store has the whole of it at once; then what it could not do
    // (a token it could not read, an item that stays) goes to the clean-up queue, and the family
    // is logged out at the service. Ends once that is known. Throws only CancellationError, when
    // its caller gives up; the work goes on.
    Task<void> retireStored(AsyncScope::Stamp operation);
    // Sends the logouts that sign-outs of earlier launches remembered, once per launch; later
    // calls wait for that one. When the store could not tell what is owed, the next call asks it
    // again. Throws only CancellationError, when its caller gives up.
    Task<void> settleEarlier();

signals:
    // A notice for the account screen about the stored session's end.
    void notice(const QString &key);

private:
    JobHandle<RetiredSession> retire();

    const std::shared_ptr<DesktopTokenStoring> m_store;
    AccountCleanupQueue &m_cleanup;
    BrowserSignIn &m_signIn;
    AsyncScope &m_jobs;
    JobHandle<void> m_earlier;
    bool m_earlierKnown = false;
    // The families this launch retired itself: their logouts are under way already.
    QStringList m_retiredHere;
};

} // namespace tarvex
