#pragma once

#include "account/AccountController.h"
#include "account/DesktopLoginDevices.h"
#include "support/async/AsyncScope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace tarvex {

class AppPreferences;

// What the account screen shows and which of its controls act, derived from the one account
// controller; the screen itself only lays these out. Fixed texts are given as their keys (the
// QML looks them up with Lang.t so they follow the language at once); texts the controller or
// this model compose from account data (membership, allowance, dates, client titles) come
// already in the interface language.
//
// It also holds the screen's two confirmations: signing this computer out, and signing another
// login client out. Buttons start the controller's operations as main-thread jobs and never
// wait for them.
class AccountViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    Q_PROPERTY(bool hasIdentity READ hasIdentity NOTIFY changed)

    // The sign-in panel.
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(QString panelSymbol READ panelSymbol NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(PanelActions panelActions READ panelActions NOTIFY changed)
    Q_PROPERTY(bool offersSignIn READ offersSignIn NOTIFY changed)
    Q_PROPERTY(bool offersSignInRetry READ offersSignInRetry NOTIFY changed)
    Q_PROPERTY(bool canReopenBrowser READ canReopenBrowser NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool storedRetryFirst READ storedRetryFirst NOTIFY changed)
    Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY changed)

    // Notices and the clean-up controls.
    Q_PROPERTY(QStringList notices READ notices NOTIFY changed)
    Q_PROPERTY(bool hasPendingCleanup READ hasPendingCleanup NOTIFY changed)
    Q_PROPERTY(QString cleanupWarning READ cleanupWarning NOTIFY changed)
    Q_PROPERTY(bool cleanupRetryEnabled READ cleanupRetryEnabled NOTIFY changed)

    // The account card.
    Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
    Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY changed)
    Q_PROPERTY(bool summaryBusy READ summaryBusy NOTIFY changed)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
    Q_PROPERTY(bool statusPositive READ statusPositive NOTIFY changed)
    Q_PROPERTY(QString membershipTitle READ membershipTitle NOTIFY changed)
    Q_PROPERTY(QString allowance READ allowance NOTIFY changed)
    Q_PROPERTY(bool allowanceProminent READ allowanceProminent NOTIFY changed)
    Q_PROPERTY(QStringList membershipDetails READ membershipDetails NOTIFY changed)

    // The login clients.
    Q_PROPERTY(bool devicesLoaded READ devicesLoaded NOTIFY changed)
    Q_PROPERTY(bool devicesBusy READ devicesBusy NOTIFY changed)
    Q_PROPERTY(QString devicesCount READ devicesCount NOTIFY changed)
    Q_PROPERTY(QVariantList clients READ clients NOTIFY changed)

    // The confirmations.
    Q_PROPERTY(bool confirmingLogout READ confirmingLogout NOTIFY changed)
    Q_PROPERTY(bool confirmingRevoke READ confirmingRevoke NOTIFY changed)

public:
    // Which group of actions the sign-in panel offers.
    enum class PanelActions { none, waiting, signIn, stored };
    Q_ENUM(PanelActions)

    // Both must outlive the model.
    AccountViewModel(AccountController &controller, AppPreferences &preferences,
                     QObject *parent = nullptr);

    // The screen's side padding for its width: 24 under 760, else 48.
    Q_INVOKABLE static double sidePadding(double width);
    // The height the signed-out panel is centred in, for the visible height of the scroll view.
    Q_INVOKABLE static double signedOutMinimumHeight(double visibleHeight, double sidePadding);

    bool hasIdentity() const { return m_controller->identity().has_value(); }

    bool isConnecting() const;
    bool showsProgress() const;
    QString panelSymbol() const;
    QString panelTitle() const;
    QString panelSubtitle() const;
    PanelActions panelActions() const;
    bool offersSignIn() const { return m_controller->canLogin(); }
    bool offersSignInRetry() const;
    bool canReopenBrowser() const { return m_controller->canReopenBrowser(); }
    bool canRetry() const { return m_controller->canRetry(); }
    bool storedRetryFirst() const;
    QString refreshLabel() const;

    QStringList notices() const;
    bool hasPendingCleanup() const { return m_controller->hasPendingCleanup(); }
    QString cleanupWarning() const;
    bool cleanupRetryEnabled() const { return !m_controller->cleanupBusy(); }

    QString accountTitle() const;
    QString avatarLetter() const;
    QString email() const;
    bool hasEmail() const;
    bool summaryBusy() const { return m_controller->summaryBusy(); }
    QString statusKey() const { return m_controller->statusKey(); }
    bool statusPositive() const;
    QString membershipTitle() const;
    QString allowance() const;
    bool allowanceProminent() const;
    QStringList membershipDetails() const;

    bool devicesLoaded() const { return m_controller->loginDevices().has_value(); }
    bool devicesBusy() const { return m_controller->devicesBusy(); }
    QString devicesCount() const;
    // One map per active client, in the service's order: id, title, symbol, isCurrent,
    // canRevoke, admitted (text, empty when the time is unreadable) and revokeName (the sign-out
    // button's accessible name).
    QVariantList clients() const;

    bool confirmingLogout() const { return m_confirmingLogout; }
    bool confirmingRevoke() const { return m_deviceToRevoke.has_value(); }

    Q_INVOKABLE void login();
    Q_INVOKABLE void reopenBrowser();
    Q_INVOKABLE void cancelLogin();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openMembership();
    Q_INVOKABLE void openDevices();
    Q_INVOKABLE void retryCleanup();
    Q_INVOKABLE void loadLoginDevices();

    // Signing this computer out: asked, then confirmed or dismissed.
    Q_INVOKABLE void requestLogout();
    Q_INVOKABLE void confirmLogout();
    Q_INVOKABLE void dismissLogout();
    // Signing a listed client out: asked for the client with `id`, then confirmed or dismissed.
    Q_INVOKABLE void requestRevoke(const QString &id);
    Q_INVOKABLE void confirmRevoke();
    Q_INVOKABLE void dismissRevoke();

signals:
    void changed();

private:
    InterfaceLanguage language() const;
    QString clientTitle(const DesktopLoginDevices::Client &client) const;
    template <class Operation>
    void start(Operation operation);

    QPointer<AccountController> m_controller;
    AppPreferences &m_preferences;
    bool m_confirmingLogout = false;
    std::optional<DesktopLoginDevices::Client> m_deviceToRevoke;
    // The account operations started from the screen; never advanced.
    AsyncScope m_jobs;
};

} // namespace tarvex
