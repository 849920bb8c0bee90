// ctest-labels: tls
#include "AccountScenes.h"
#include "account/DesktopAuthDocument.h"
#include "support/AccountControllerProbe.h"
#include "support/DrainMainExecutor.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;
using namespace tarvex::signInDocuments;

// Checks what the account view model reports to the screen in each account state, and what its
// actions do to the account and send to the service. Most tests bring an AccountScene to a named
// state through the real controller and a fake service; the text and notice tests also set values
// on the controller through a probe, for cases that are awkward to reach. The model is read afresh
// for each check, so a change of phase, language or list shows in the next call. Replies must be
// scripted before the action that requests them.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Actions = AccountViewModel::PanelActions;
using Phase = AccountController::Phase;

// These are keys in Chinese, which the model returns in either language; the screen translates
// them when it draws.
const QString defaultSubtitle = QStringLiteral("在此 Mac 查看你的会员与额度。");
const QString browserSubtitle = QStringLiteral("在浏览器中确认账号后，即可回到 Tarvex。");
const QString connectingSubtitle = QStringLiteral("正在安全连接你的账户。");

// Finds a row by id, so the checks do not depend on the order of the list. An unknown id gives an
// empty map, whose values read as empty strings and false, so a missing client fails a comparison
// instead of crashing.
QVariantMap clientRow(const AccountViewModel &model, const QString &id)
{
    for (const QVariant &row : model.clients()) {
        if (row.toMap().value("id").toString() == id)
            return row.toMap();
    }
    return {};
}

} // namespace

// What the account screen shows in each state of a real account controller against the fake
// service, and what its buttons and confirmations do to the account.
class AccountViewModelTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signInPanel_data();
    void signInPanel();
    void signedInCard_data();
    void signedInCard();
    void loginClients();
    void refreshingCard();
    void cardTexts_data();
    void cardTexts();
    void noticesAreNotRepeated_data();
    void noticesAreNotRepeated();
    void signOutAsksFirst();
    void revokingAnotherClientReloadsTheList();
    void revokeDismissedDoesNothing();
    void reopeningAfterExpiryShowsTheExpiredPanel();
    void tryingAgainAfterAFailedSignInSignsInAgain();
    void layoutMeasures_data();
    void layoutMeasures();
};

void AccountViewModelTest::initTestCase()
{
    // Dates on the card are shown in the computer's time zone.
    qputenv("TZ", "UTC");
}

void AccountViewModelTest::signInPanel_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("symbol"); // empty: the progress indicator
    // A QFETCH must name exactly the type its column was added with, enumerations included. Plain
    // string literals are the exception in the rows: Qt Test stores them as QString.
    QTest::addColumn<Actions>("actions");
    QTest::addColumn<bool>("signInOffered");
    QTest::addColumn<bool>("retryOffered");
    QTest::addColumn<bool>("reopenEnabled");
    QTest::addColumn<bool>("retryFirst");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("signed out") << "signed out"
                                << "登录 Tarvex" << defaultSubtitle << "person.crop.circle"
                                << Actions::signIn << true << false << false << false
                                << QStringList();
    // Reopening the browser is possible only while its answer is awaited. In the next row the
    // answer has arrived, so the same set of actions remains but the reopen is disabled.
    QTest::newRow("waiting") << "waiting"
                             << "等待浏览器确认" << browserSubtitle << "arrow.up.forward.app"
                             << Actions::waiting << false << false << true << false
                             << QStringList();
    QTest::newRow("exchanging") << "exchanging"
                                << "正在完成登录…" << browserSubtitle << "" << Actions::waiting
                                << false << false << false << false << QStringList();
    // A notice says what failed, so the invitation gives way; the retry sits beside sign-in.
    QTest::newRow("unavailable") << "unavailable"
                                 << "账户服务暂时不可用"
                                 << ""
                                 << "person.crop.circle" << Actions::signIn << true << true << false
                                 << true
                                 << QStringList{QStringLiteral("账户服务暂时不可用，请稍后重试。")};
    // The title comes from the phase and the notice from what failed, so this row shares its title
    // with the one above but has its own notice. Sign-in is still offered by the model, although
    // the actions are those for a stored session.
    QTest::newRow("unavailable, stored session")
        << "unavailable, stored session"
        << "账户服务暂时不可用"
        << ""
        << "person.crop.circle" << Actions::stored << true << true << false << true
        << QStringList{QStringLiteral("登录请求过于频繁，请稍后重试。")};
    // An expired request can't be retried, only started again, so unlike the unavailable rows it
    // offers sign-in without a retry.
    QTest::newRow("expired") << "expired"
                             << "登录请求已过期"
                             << ""
                             << "person.crop.circle" << Actions::signIn << true << false << false
                             << false
                             << QStringList{QStringLiteral("登录请求已过期，请重新登录。")};
    // A pending clean-up does not disturb the panel: it looks just like the signed-out one,
    // invitation included. The warning is reported separately and not among the notices.
    QTest::newRow("cleanup pending")
        << "cleanup pending"
        << "登录 Tarvex" << defaultSubtitle << "person.crop.circle" << Actions::signIn << true
        << false << false << false << QStringList();
}

void AccountViewModelTest::signInPanel()
{
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, symbol);
    QFETCH(Actions, actions);
    QFETCH(bool, signInOffered);
    QFETCH(bool, retryOffered);
    QFETCH(bool, reopenEnabled);
    QFETCH(bool, retryFirst);
    QFETCH(QStringList, notices);

    AccountScene scene;
    QVERIFY(scene.reach(state));
    const AccountViewModel &model = *scene.model;
    QVERIFY(!model.hasIdentity());
    QCOMPARE(model.panelTitle(), title);
    QCOMPARE(model.panelSubtitle(), subtitle);
    // The panel has either a symbol or the progress indicator, never both, so one column gives the
    // expectation for the two.
    QCOMPARE(model.showsProgress(), symbol.isEmpty());
    QCOMPARE(model.panelSymbol(), symbol);
    QCOMPARE(model.panelActions(), actions);
    QCOMPARE(model.offersSignIn(), signInOffered);
    QCOMPARE(model.offersSignInRetry(), retryOffered);
    QCOMPARE(model.canReopenBrowser(), reopenEnabled);
    QCOMPARE(model.storedRetryFirst(), retryFirst);
    QCOMPARE(model.notices(), notices);
    // The label asks to try again because no identity is held in any of these states. With one,
    // signedInCard() expects the label for refreshing.
    QCOMPARE(model.refreshLabel(), QStringLiteral("重试获取账户"));
    if (state == u"cleanup pending") {
        QVERIFY(model.hasPendingCleanup());
        QCOMPARE(model.cleanupWarning(),
                 QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。"));
        // The clean-up can be retried while signed out; it does not wait for a new sign-in.
        QVERIFY(model.cleanupRetryEnabled());
    } else {
        QVERIFY(!model.hasPendingCleanup());
    }
}

void AccountViewModelTest::signedInCard_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QString>("membership");
    QTest::addColumn<QString>("allowance");
    QTest::addColumn<QStringList>("details");

    // Title, membership, allowance and details arrive already worded in the interface language,
    // unlike the panel's titles, so the two languages need separate rows. The date follows the
    // language as well: "Mar 31, 2030" against "2030年3月31日".
    QTest::newRow("ready, English")
        << "signed in" << InterfaceLanguage::english << "Ada Lovelace"
        << "A"
        << "Pro · Active"
        << "12.5 hours left"
        << QStringList{"Current allowance valid until Mar 31, 2030",
                       "Your subscription will be cancelled at the end of this period."};
    QTest::newRow("ready, Chinese")
        << "signed in" << InterfaceLanguage::simplifiedChinese << "Ada Lovelace"
        << "A"
        << "Pro · 有效"
        << "剩余 12.5 小时"
        << QStringList{"当前额度有效至 2030年3月31日", "当前订阅将在本期结束后取消。"};
    // No name: the title falls back to the product, the avatar to the e-mail address.
    QTest::newRow("blocked sandbox quota")
        << "blocked quota" << InterfaceLanguage::english << "Tarvex Account"
        << "G"
        << "Pro · Active"
        << "0 hours left"
        << QStringList{"Sandbox access, for testing only.",
                       "Your current access can't be used for new lessons. See the website "
                       "for details.",
                       "Current allowance valid until Mar 31, 2030",
                       "Your subscription will be cancelled at the end of this period."};
}

void AccountViewModelTest::signedInCard()
{
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, title);
    QFETCH(QString, avatar);
    QFETCH(QString, membership);
    QFETCH(QString, allowance);
    QFETCH(QStringList, details);

    AccountScene scene;
    // Set before the state is reached, so every text in the row is checked in a single language
    // from the start.
    scene.preferences.setInterfaceLanguage(language);
    QVERIFY(scene.reach(state));
    const AccountViewModel &model = *scene.model;
    QVERIFY(model.hasIdentity());
    QCOMPARE(model.accountTitle(), title);
    QCOMPARE(model.avatarLetter(), avatar);
    QVERIFY(model.hasEmail());
    QVERIFY(model.statusPositive());
    // A key, and therefore the same in the English rows.
    QCOMPARE(model.statusKey(), QStringLiteral("已登录"));
    QCOMPARE(model.membershipTitle(), membership);
    QCOMPARE(model.allowance(), allowance);
    // Prominence says that the figure is known, not that time is left: the blocked row has 0 hours
    // and is prominent all the same.
    QVERIFY(model.allowanceProminent());
    QCOMPARE(model.membershipDetails(), details);
    // A signed-in card has the same set of actions as an unavailable account with a stored
    // session. The difference is that the retry does not come first here.
    QCOMPARE(model.panelActions(), Actions::stored);
    QVERIFY(!model.storedRetryFirst());
    QCOMPARE(model.refreshLabel(), QStringLiteral("刷新账户"));
    QVERIFY(model.notices().isEmpty());
}

void AccountViewModelTest::loginClients()
{
    AccountScene scene;
    QVERIFY(scene.reach("two clients"));
    const AccountViewModel &model = *scene.model;
    QCOMPARE(model.devicesCount(), QStringLiteral("2 of 2 signed in"));
    // The revoked client is not listed; "ACTIVE" is matched whatever its letter case.
    const QVariantList rows = model.clients();
    QCOMPARE(rows.size(), 2);
    const QVariantMap mine = clientRow(model, "client_1");
    QCOMPARE(mine.value("title").toString(), QStringLiteral("Tarvex Linux"));
    QCOMPARE(mine.value("symbol").toString(), QStringLiteral("desktopcomputer"));
    QVERIFY(mine.value("isCurrent").toBool());
    // Time and AM are joined by a narrow no-break space, U+202F, which looks like a blank but does
    // not compare equal to one. The hour depends on the UTC setting made in initTestCase().
    QCOMPARE(mine.value("admitted").toString(),
             QStringLiteral("Signed in Jan 1, 2030, 8:30\u202FAM"));
    const QVariantMap browser = clientRow(model, "client_2");
    QCOMPARE(browser.value("title").toString(), QStringLiteral("Browser"));
    QCOMPARE(browser.value("symbol").toString(), QStringLiteral("globe"));
    QVERIFY(!browser.value("isCurrent").toBool());
    QVERIFY(browser.value("canRevoke").toBool());
    // The label for the revoke button names the client as "Client WEB", not by the translated
    // title "Browser" used for the row.
    QCOMPARE(browser.value("revokeName").toString(), QStringLiteral("Sign Out Client WEB"));

    // Nothing is fetched again: the model words the list it already has in the new language. The
    // row has to be looked up again, because the map taken earlier is a copy with the English
    // texts.
    scene.preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    QCOMPARE(model.devicesCount(), QStringLiteral("已登录 2 / 2"));
    QCOMPARE(clientRow(model, "client_2").value("title").toString(), QStringLiteral("浏览器"));
}

void AccountViewModelTest::refreshingCard()
{
    AccountScene scene;
    // The state is held in the middle of a reload, with the earlier identity and list still in
    // place.
    QVERIFY(scene.reach("refreshing"));
    const AccountViewModel &model = *scene.model;
    QVERIFY(model.summaryBusy());
    // The list stays while the account reloads; the allowance is no longer vouched for.
    QVERIFY(model.devicesLoaded());
    QCOMPARE(model.clients().size(), 1);
    QVERIFY(!model.allowanceProminent());
    QVERIFY(model.membershipDetails().isEmpty());
    // A second reload can't be started on top of the one that is running.
    QVERIFY(!model.canRetry());
    QCOMPARE(model.panelTitle(), QStringLiteral("正在更新账户信息…"));
}

// The card's texts for identities the service may send, set straight on the controller.
void AccountViewModelTest::cardTexts_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<QByteArray>("membership");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QStringList>("details");

    // Absent and empty are different cases for both name and e-mail, so the rows need an optional
    // that can be either.
    const auto none = std::optional<QString>();
    const QByteArray plain =
        R"({"status":"ready","data":{"mode":"none","availability":"available"}})";
    // Only an empty name counts as missing. One made of spaces is taken as it is, and the avatar
    // becomes its first character, a space.
    QTest::newRow("name of spaces") << std::optional<QString>("   ") << none << plain << "   "
                                    << " " << QStringList();
    // Title and avatar fall back differently: the title goes straight to the product's name, while
    // the avatar takes the first letter of the address, in upper case. The accented letter shows
    // that this is not limited to ASCII.
    QTest::newRow("empty name, e-mail")
        << std::optional<QString>("") << std::optional<QString>("émile@example.org") << plain
        << "Tarvex Account"
        << "É" << QStringList();
    // An address that is present but empty still decides the avatar, which is left blank. With no
    // address at all, as in the next row, it becomes "T", the first letter of the fallback title.
    QTest::newRow("empty e-mail") << none << std::optional<QString>("") << plain << "Tarvex Account"
                                  << "" << QStringList();
    QTest::newRow("neither") << none << none << plain << "Tarvex Account"
                             << "T" << QStringList();
    // "Sandbox" with a capital is not recognised, so the sandbox line is left out. The end is not
    // a readable date either, so its line is dropped instead of being shown raw; the remaining
    // lines keep their order.
    QTest::newRow("sandbox in other letter case, end unreadable")
        << std::optional<QString>("Ada") << none
        << AccountScene::quotaMembership("3600000", "31 March 2030", true, "Sandbox") << "Ada"
        << "A"
        << QStringList{"Your current access can't be used for new lessons. See the website for "
                       "details.",
                       "Your subscription will be cancelled at the end of this period."};
    // Without data there is nothing to explain, and the details stay empty while the name and
    // avatar are unaffected.
    QTest::newRow("no membership data")
        << std::optional<QString>("Ada") << none
        << QByteArray(R"({"status":"unavailable","code":"MEMBERSHIP_UNAVAILABLE"})") << "Ada"
        << "A" << QStringList();
}

void AccountViewModelTest::cardTexts()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(std::optional<QString>, email);
    QFETCH(QByteArray, membership);
    QFETCH(QString, title);
    QFETCH(QString, avatar);
    QFETCH(QStringList, details);

    AccountScene scene;
    // The membership goes through the real document reader, so the row's JSON has to be valid. The
    // name in this document is only a placeholder.
    DesktopMeResult identity =
        DesktopAuthDocument::read<DesktopMeResult>(AccountScene::me(R"(,"name":"x")", membership));
    // Written over the parsed values, which makes it possible to set absent, empty and blank texts
    // exactly as the row has them.
    identity.user.name = name;
    identity.user.email = email;
    AccountControllerProbe::setIdentity(scene.account(), identity);
    AccountControllerProbe::setPhase(scene.account(), Phase::signedIn);
    QCOMPARE(scene.model->accountTitle(), title);
    QCOMPARE(scene.model->avatarLetter(), avatar);
    // Presence alone counts: an empty address still reports true.
    QCOMPARE(scene.model->hasEmail(), email.has_value());
    QCOMPARE(scene.model->membershipDetails(), details);
}

void AccountViewModelTest::noticesAreNotRepeated_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("rows");
    const QString cleanup =
        QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。");
    QTest::newRow("own notice") << QStringLiteral("退出客户端失败，请重试。")
                                << QStringList{QStringLiteral("退出客户端失败，请重试。")};
    // The warning is already on the screen beside the clean-up controls, so an identical notice is
    // left out of the list rather than shown twice.
    QTest::newRow("same as the clean-up warning") << cleanup << QStringList();
}

void AccountViewModelTest::noticesAreNotRepeated()
{
    QFETCH(QString, notice);
    QFETCH(QStringList, rows);
    AccountScene scene;
    QVERIFY(scene.reach("cleanup pending"));
    // Set after the state is reached, so nothing done on the way there can replace it.
    AccountControllerProbe::setNoticeKey(scene.account(), notice);
    QCOMPARE(scene.model->notices(), rows);
    // Even a notice shown only in the clean-up controls takes the invitation's place.
    QCOMPARE(scene.model->panelSubtitle(), QString());
}

void AccountViewModelTest::signOutAsksFirst()
{
    AccountScene scene;
    QVERIFY(scene.reach("signed in"));
    // Only one logout reply is scripted, and it has to be in place before the confirmation sends
    // the request.
    scene.service.script("POST", path("logout"),
                         FakeTarvexService::Reply::json(200, statusReply("logged_out")));
    scene.model->requestLogout();
    QVERIFY(scene.model->confirmingLogout());
    scene.model->dismissLogout();
    QVERIFY(!scene.model->confirmingLogout());
    // Runs whatever the dismissed question might have queued, so a sign-out started by mistake
    // would show in the phase.
    drainMainExecutor();
    QCOMPARE(scene.account().phase(), Phase::signedIn);

    scene.model->requestLogout();
    scene.model->confirmLogout();
    // A repeated press of the button. The first confirmation has already taken the question down,
    // so this one finds nothing to confirm.
    scene.model->confirmLogout();
    QVERIFY(!scene.model->confirmingLogout());
    QVERIFY(scene.harness.requestsArrive("POST", path("logout"), 1));
    QVERIFY(!scene.model->hasIdentity());
    QCOMPARE(scene.model->panelTitle(), QStringLiteral("登录 Tarvex"));
}

void AccountViewModelTest::revokingAnotherClientReloadsTheList()
{
    AccountScene scene;
    QVERIFY(scene.reach("two clients"));
    scene.service.script("POST", "/api/v1/login-devices/revoke",
                         FakeTarvexService::Reply::json(200, R"({"status":"revoked"})"));
    // The second answer for the list, for the reload after the revocation. It holds this computer
    // alone, so the row can go only if the model really reads the list again.
    scene.service.script("GET", devicesPath,
                         FakeTarvexService::Reply::json(
                             200, AccountScene::devices(1, {AccountScene::thisComputer()})));
    // Asking only remembers the client and raises the question; the request is sent by
    // confirmRevoke().
    scene.model->requestRevoke("client_2");
    QVERIFY(scene.model->confirmingRevoke());
    scene.model->confirmRevoke();
    QVERIFY(!scene.model->confirmingRevoke());
    // Counted from the start of the scene: the first list came with reach(), the second follows
    // the revocation.
    QVERIFY(scene.harness.requestsArrive("GET", devicesPath, 2));
    // The arrival of a request does not mean its reply has been handled, so the list is checked
    // only after everything has settled.
    QVERIFY(scene.harness.settled());
    const auto revoked = scene.service.requests("POST", "/api/v1/login-devices/revoke");
    QCOMPARE(revoked.size(), 1);
    // The body must carry the id that was asked about, not that of this computer.
    QCOMPARE(revoked.first().body, QByteArray(R"({"clientId":"client_2"})"));
    QCOMPARE(scene.model->clients().size(), 1);
    // The second number is not the count of rows: one client remains, yet it still reads 2.
    QCOMPARE(scene.model->devicesCount(), QStringLiteral("1 of 2 signed in"));
    QCOMPARE(scene.account().phase(), Phase::signedIn);
}

void AccountViewModelTest::revokeDismissedDoesNothing()
{
    AccountScene scene;
    QVERIFY(scene.reach("two clients"));
    // client_1 is this computer. Both the revoke and the logout requests are therefore checked
    // below, so that a sign-out by either way would be noticed.
    scene.model->requestRevoke("client_1");
    QVERIFY(scene.model->confirmingRevoke());
    scene.model->dismissRevoke();
    QVERIFY(!scene.model->confirmingRevoke());
    scene.model->confirmRevoke(); // nothing is held any more
    drainMainExecutor();
    QVERIFY(scene.service.requests("POST", "/api/v1/login-devices/revoke").isEmpty());
    QVERIFY(scene.service.requests("POST", path("logout")).isEmpty());
    QCOMPARE(scene.account().phase(), Phase::signedIn);
}

void AccountViewModelTest::reopeningAfterExpiryShowsTheExpiredPanel()
{
    AccountScene scene;
    QVERIFY(scene.reach("waiting"));
    // The computer slept through the expiry timer: the reopen finds the request out of date.
    scene.harness.skew = 601;
    // The panel must change within this call. Nothing is drained or waited for before the checks,
    // so the expiry has to be noticed by comparing times and not by the timer.
    scene.model->reopenBrowser();
    QCOMPARE(scene.model->panelTitle(), QStringLiteral("登录请求已过期"));
    QCOMPARE(scene.model->notices(), QStringList{QStringLiteral("登录请求已过期，请重新登录。")});
    QCOMPARE(scene.model->panelActions(), Actions::signIn);
    QVERIFY(scene.model->offersSignIn());
    // The one opening dates from the sign-in itself; the expired address is not opened again.
    QCOMPARE(scene.harness.opened.size(), 1);
}

void AccountViewModelTest::tryingAgainAfterAFailedSignInSignsInAgain()
{
    AccountScene scene;
    QVERIFY(scene.reach("unavailable"));
    // The failed attempt left no stored session, so these are the sign-in actions, and a retry has
    // to mean a new sign-in rather than a reload of the account.
    QCOMPARE(scene.model->panelActions(), Actions::signIn);
    QVERIFY(scene.model->offersSignInRetry());
    QCOMPARE(scene.model->refreshLabel(), QStringLiteral("重试获取账户"));

    scene.service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
    scene.model->retry();
    // The first start request is the one that failed in reach(); a count of 1 would already be met
    // before the retry.
    QVERIFY(scene.harness.requestsArrive("POST", path("start"), 2));
    // The phase changes only once the reply is handled, later than the arrival of the request, so
    // it is polled for.
    QVERIFY(SignInHarness::until([&] { return scene.account().phase() == Phase::waiting; }));
    QCOMPARE(scene.model->panelActions(), Actions::waiting);
    // Starting again clears the old failure, or the waiting panel would still carry its notice.
    QVERIFY(scene.model->notices().isEmpty());
    // One opening in all: the failed start had no page to open, and the retry opened the browser
    // once.
    QCOMPARE(scene.harness.opened.size(), 1);
}

void AccountViewModelTest::layoutMeasures_data()
{
    // The columns are double, so the rows must write 759.0; an int would not match the column's
    // type.
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("visibleHeight");
    QTest::addColumn<double>("padding");
    QTest::addColumn<double>("minimumHeight");
    QTest::newRow("narrow") << 759.0 << 700.0 << 24.0 << 552.0;
    // The wider padding begins at exactly 760, one unit above the row before.
    QTest::newRow("wide") << 760.0 << 700.0 << 48.0 << 504.0;
    // The height is what is visible less the padding at top and bottom and a further 100: 700 - 48
    // - 100 = 552 in the first row, 700 - 96 - 100 = 504 in the second. Here 190 - 96 - 100 would
    // be -6, and it is held at 0 so that a low window never gets a negative minimum.
    QTest::newRow("too low to centre") << 900.0 << 190.0 << 48.0 << 0.0;
}

void AccountViewModelTest::layoutMeasures()
{
    QFETCH(double, width);
    QFETCH(double, visibleHeight);
    QFETCH(double, padding);
    QFETCH(double, minimumHeight);
    QCOMPARE(AccountViewModel::sidePadding(width), padding);
    // Takes the expected padding from the row, so a wrong sidePadding() can't also upset this
    // comparison.
    QCOMPARE(AccountViewModel::signedOutMinimumHeight(visibleHeight, padding), minimumHeight);
}

QTEST_MAIN(AccountViewModelTest)
#include "tst_account_view_model.moc"
