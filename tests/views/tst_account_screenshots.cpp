// ctest-labels: x11 tls
#include "AccountScenes.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"
#include "views/ScreenWindow.h"

#include "views/account/AccountViews.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarvex;

// Drives the real account screen in a window over a scripted account scene, checks which controls
// are visible and saves a picture of each case. A test builds the scene, sets the language, brings
// the account to a state and then opens the screen; the failed sign-in test opens it first, to
// watch the change arrive. The data functions supply the rows, and each row's tag becomes part of
// the picture's name. The screen only refers to the scene, so the scene must be declared before it
// and outlive it.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

namespace {

// The account screen of a real controller on a real window, with the interface language and
// appearance of the row.
struct ScreenFixture : ScreenWindow
{
    // The base is built first, so its engine exists when the views are installed. Both steps must
    // come before open(), which loads the QML that relies on them. The language is not set here:
    // each test sets it on the scene.
    ScreenFixture(AccountScene &scene, AppAppearance appearance)
        : ScreenWindow(scene.preferences), scene(scene)
    {
        scene.preferences.setAppearance(appearance);
        AccountViews::install(engine);
    }

    bool open()
    {
        // The callback looks at hasIdentity() once, while the window is being set up, so a
        // signed-in state has to be reached before open() to get the taller window. The other
        // panels keep the default height.
        return ScreenWindow::open(QStringLiteral("views/AccountScreenshot.qml"),
                                  {{"model", QVariant::fromValue<QObject *>(scene.model.get())}},
                                  [this](QQuickWindow &window) {
                                      // Tall enough that the whole signed-in card is in the
                                      // picture.
                                      if (scene.model->hasIdentity())
                                          window.setHeight(1000);
                                  });
    }

    // Borrowed. The QML receives a bare pointer to this scene's model, and the scene goes on
    // owning it.
    AccountScene &scene;
};

} // namespace

// Pictures of the account screen in each state a real controller reaches against the fake
// service, in English and Chinese, light and dark, for review; and checks of what a picture
// cannot be trusted to show.
class AccountScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void states_data();
    void states();
    void confirmations_data();
    void confirmations();
    void actionsReturnAfterAFailedSignIn_data();
    void actionsReturnAfterAFailedSignIn();
};

void AccountScreenshotsTest::initTestCase()
{
    failOnQmlWarnings();
    // Set for the whole process before the first row, so dates in the pictures do not depend on
    // the machine's time zone.
    qputenv("TZ", "UTC");
}

void AccountScreenshotsTest::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    for (const QString &state : AccountScene::states()) {
        QString name = state;
        // The comma with its space must go first. "unavailable, stored session" becomes
        // "unavailable-stored session" and then "unavailable-stored-session"; replacing spaces
        // first would leave the comma in the row's tag, and so in the file name.
        name.replace(QStringLiteral(", "), QStringLiteral("-")).replace(u' ', u'-');
        QTest::addRow("%s-en-light", qPrintable(name))
            << state << InterfaceLanguage::english << AppAppearance::light;
        QTest::addRow("%s-en-dark", qPrintable(name))
            << state << InterfaceLanguage::english << AppAppearance::dark;
        QTest::addRow("%s-zh-light", qPrintable(name))
            << state << InterfaceLanguage::simplifiedChinese << AppAppearance::light;
        QTest::addRow("%s-zh-dark", qPrintable(name))
            << state << InterfaceLanguage::simplifiedChinese << AppAppearance::dark;
    }
}

void AccountScreenshotsTest::states()
{
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);

    AccountScene scene;
    scene.preferences.setInterfaceLanguage(language);
    // The state is reached before the window exists, so the screen is built once from the final
    // state rather than updated into it.
    QVERIFY(scene.reach(state));
    ScreenFixture screen(scene, appearance);
    QVERIFY(screen.open());
    QQuickItem *root = screen.content();
    const bool english = language == InterfaceLanguage::english;

    QCOMPARE(textOf(root, "pageTitle"),
             english ? QStringLiteral("Account") : QStringLiteral("账户"));
    if (scene.model->hasIdentity()) {
        QVERIFY(!shown(root, "signInPanel"));
        QVERIFY(shown(root, "accountCard"));
        // This title is already in the interface language, so it is compared as it stands.
        QCOMPARE(textOf(root, "accountTitle"), scene.model->accountTitle());
        QVERIFY(shown(root, "localRecordsNote"));
        QVERIFY(shown(root, "logoutButton"));
        QVERIFY(shown(root, "membershipButton"));
        QCOMPARE(shown(root, "currentClientBadge") != nullptr, true);
    } else {
        QVERIFY(shown(root, "signInPanel"));
        QVERIFY(!shown(root, "accountCard"));
        QVERIFY(!shown(root, "localRecordsNote"));
        // panelTitle() returns a Chinese key whatever the language is, and the screen translates
        // it. The expected text therefore goes through localized() first.
        QCOMPARE(textOf(root, "panelTitle"), localized(language, scene.model->panelTitle()));
        // The model offers sign-in even for an unavailable account with a stored session, but the
        // screen then shows the stored-session controls instead of this button. Both conditions
        // are needed to predict it.
        QCOMPARE(shown(root, "signInButton") != nullptr,
                 scene.model->offersSignIn() && !scene.account().hasStoredSession());
    }
    if (state == u"waiting" || state == u"exchanging") {
        QVERIFY(shown(root, "cancelButton") && shown(root, "cancelButton")->isEnabled());
        // The button stays visible in both states and is merely disabled once the browser has
        // answered and the exchange is running.
        QCOMPARE(shown(root, "reopenButton")->isEnabled(), state == u"waiting");
    }
    if (state == u"unavailable, stored session") {
        QVERIFY(shown(root, "storedRetryButton"));
        QVERIFY(!shown(root, "refreshButton"));
    }
    // Checked outside both branches, so the clean-up controls must also stay hidden on the
    // signed-in card.
    QCOMPARE(shown(root, "cleanupControls") != nullptr, state == u"cleanup pending");
    // Saved last: a failed QVERIFY or QCOMPARE returns from the function, so a row that fails a
    // check writes no picture.
    QVERIFY(screen.save("account-" + QString::fromLatin1(QTest::currentDataTag())));
}

void AccountScreenshotsTest::confirmations_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    QTest::newRow("en-light") << InterfaceLanguage::english << AppAppearance::light;
    QTest::newRow("zh-dark") << InterfaceLanguage::simplifiedChinese << AppAppearance::dark;
}

// The confirmations over the screen; Escape dismisses one without signing anything out.
void AccountScreenshotsTest::confirmations()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    AccountScene scene;
    scene.preferences.setInterfaceLanguage(language);
    QVERIFY(scene.reach("two clients"));
    ScreenFixture screen(scene, appearance);
    QVERIFY(screen.open());
    screen.window->requestActivate();
    // The Escape presses below go to whatever has focus, which needs the window to be active
    // first.
    QVERIFY(QTest::qWaitForWindowActive(screen.window));

    QQuickItem *revoke = shown(screen.content(), "client-client_2");
    QVERIFY(revoke);
    QQuickItem *button = shown(revoke, "revokeButton");
    QVERIFY(button && button->isEnabled());
    // Emitting the signal directly avoids depending on where the button lies in the window or
    // whether it is scrolled into view. The model has to react within the call; the dialog may
    // take a few turns of the event loop, hence the QTRY after it.
    QMetaObject::invokeMethod(button, "clicked");
    QVERIFY(scene.model->confirmingRevoke());
    QTRY_VERIFY(shown(screen.content(), "dialogConfirm"));
    // Both answers sign out (a client, or this computer) and show it.
    const QString signOut = QStringLiteral("rectangle.portrait.and.arrow.right");
    QCOMPARE(shown(screen.content(), "dialogConfirm")->property("symbol").toString(), signOut);
    QVERIFY(screen.save("account-revoke-confirmation-" + name));
    QTest::keyClick(screen.window, Qt::Key_Escape);
    QTRY_VERIFY(!scene.model->confirmingRevoke());

    scene.model->requestLogout();
    QTRY_VERIFY(shown(screen.content(), "dialogConfirm"));
    QCOMPARE(shown(screen.content(), "dialogConfirm")->property("symbol").toString(), signOut);
    QVERIFY(screen.save("account-logout-confirmation-" + name));
    QTest::keyClick(screen.window, Qt::Key_Escape);
    QTRY_VERIFY(!scene.model->confirmingLogout());
    // Work still queued by the dismissed dialogs runs now, so a revoke request sent late would be
    // seen by the next check.
    drainMainExecutor();
    QVERIFY(scene.service.requests("POST", "/api/v1/login-devices/revoke").isEmpty());
    QVERIFY(scene.model->hasIdentity());
}

void AccountScreenshotsTest::actionsReturnAfterAFailedSignIn_data()
{
    addEveryLanguageAndAppearance();
}

// The sign-in fails while the screen is in front: the buttons come back with the failure (the
// row was hidden while the browser was being opened), and trying again starts a new sign-in.
void AccountScreenshotsTest::actionsReturnAfterAFailedSignIn()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    AccountScene scene;
    scene.preferences.setInterfaceLanguage(language);
    // The screen is opened on the signed-out account before the failure, unlike in states(),
    // because the test is about buttons hiding and returning in a live window.
    ScreenFixture screen(scene, appearance);
    QVERIFY(screen.open());
    QQuickItem *root = screen.content();
    QVERIFY(shown(root, "signInButton"));

    QVERIFY(scene.reach("unavailable"));
    QTRY_VERIFY(shown(root, "signInButton"));
    // Without a stored session the retry is refreshButton; storedRetryButton belongs to the
    // stored-session controls.
    QQuickItem *retry = shown(root, "refreshButton");
    QVERIFY(retry && retry->isEnabled());
    QVERIFY(!scene.model->notices().isEmpty());
    QVERIFY(screen.save("account-after-failed-sign-in-" +
                        QString::fromLatin1(QTest::currentDataTag())));

    // The reply has to be in place before the click, since the click sends the request that
    // consumes it.
    scene.service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
    QMetaObject::invokeMethod(retry, "clicked");
    // The count runs from the start of the scene: the first request is the one that failed in
    // reach(), the second comes from the retry.
    QVERIFY(scene.harness.requestsArrive("POST", signInDocuments::path("start"), 2));
    QTRY_COMPARE(scene.account().phase(), AccountController::Phase::waiting);
    QTRY_VERIFY(shown(root, "cancelButton"));
}

QTEST_MAIN(AccountScreenshotsTest)
#include "tst_account_screenshots.moc"
