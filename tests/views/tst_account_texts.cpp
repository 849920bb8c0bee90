#include "support/AccountControllerProbe.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeSecretBackend.h"
#include "support/OpenedLinks.h"

#include "account/AccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/SecretServiceTokenStore.h"
#include "support/DecimalText.h"
#include "support/HttpsTransport.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "views/account/AccountTexts.h"

#include <QTest>

using namespace tarvex;

// Checks the wording AccountTexts produces for a membership, its remaining hours and the short
// account summary, and the browser pages the controller opens. The tests build a real controller
// over a fake secret store and use the probe to put a phase and an identity straight into it, so
// no sign-in has to run. The texts are then worked out from that state and, for access that ends
// at a given time, from a clock fixed at noon UTC on 1 January 2030. Page opening goes through an
// injected callback whose answer is delivered by the main executor.
Q_DECLARE_METATYPE(DesktopMembership)

namespace {

using Phase = AccountController::Phase;
using Probe = AccountControllerProbe;

// An omitted kind stays an absent optional rather than an empty string, so ordinary plans are told
// apart by planId alone.
DesktopMembership::Plan plan(std::optional<QString> planId, std::optional<QString> kind = {})
{
    DesktopMembership::Plan plan;
    plan.planId = std::move(planId);
    plan.kind = std::move(kind);
    return plan;
}

DesktopMembership::Subscription subscription(const QString &status)
{
    DesktopMembership::Subscription subscription;
    subscription.status = status;
    return subscription;
}

// The amount is kept as text, which lets the rows pass values larger than a 64-bit integer as well
// as strings that are not numbers.
DesktopMembership::Quota quota(const QString &availableMs)
{
    DesktopMembership::Quota quota;
    quota.availableMs = availableMs;
    return quota;
}

} // namespace

class AccountTextsTest : public QObject
{
    Q_OBJECT

private:
    ManualClock m_clock;
    // Must stay below m_clock: members are initialised in declaration order, and this initialiser
    // uses the clock.
    HttpsTransport m_transport{m_clock};

    // Each call gives a fresh controller with its own empty secret backend, so nothing stored
    // leaks from one row to the next; only the transport is shared. Passing a summary makes the
    // controller a simulated one, which summaries() relies on.
    std::unique_ptr<AccountController> makeController(std::optional<AccountSummary> simulated = {})
    {
        const auto configuration = *DesktopAuthConfiguration::production();
        return std::make_unique<AccountController>(
            configuration, std::make_shared<DesktopAuthAPI>(configuration, m_transport),
            std::make_shared<SecretServiceTokenStore>(
                configuration.secretService(),
                SecretServiceTokenStore::currentDeviceRefreshAccount(),
                std::make_shared<FakeSecretBackend>(), mainExecutor()),
            std::move(simulated), [](QUrl) { return OpenedLinks::answer(true); }, WallClock([] {
                // The online test rows are measured against this instant. Moving it changes which
                // of them count as running.
                return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate);
            }));
    }

    // Status and data are set independently, so a test can pair a ready status with no data, or
    // data with an unavailable status.
    static DesktopMeResult identityWith(std::optional<DesktopMembership> data,
                                        QString status = QStringLiteral("ready"))
    {
        DesktopMeResult identity;
        identity.user.id = QStringLiteral("user-1");
        identity.user.name = QStringLiteral("Ada");
        identity.membership.status = std::move(status);
        identity.membership.data = std::move(data);
        return identity;
    }

private slots:
    void texts_data()
    {
        QTest::addColumn<DesktopMembership>("membership");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("allowance");

        const QString none = QStringLiteral("暂无可用权益");
        const QString unknown = QStringLiteral("暂时无法获取额度");
        // One variable serves all rows. Each group resets it with m = {}, because a field left
        // over from the row before could win over the one under test.
        DesktopMembership m;
        QTest::newRow("nothing") << m << "未开通会员" << none;

        m = {};
        // An active Pro subscription is present as well, to show that development access takes
        // precedence over it.
        m.developmentMembership = DesktopMembership::Development{"2030-02-01T00:00:00Z"};
        m.subscription = subscription("active");
        m.plan = plan("pro");
        QTest::newRow("development wins") << m << "开发权益" << none;

        m = {};
        // The kind outranks the plan's id here: with planId "pro" and an active subscription the
        // title would otherwise be "Pro · 有效".
        m.plan = plan("pro", "experience");
        m.subscription = subscription("active");
        QTest::newRow("experience plan") << m << "体验权益" << none;

        // Several words share one text: past_due and unpaid both read as payment due, canceled and
        // incomplete_expired both as ended. The match is case-sensitive, so "Active" falls to the
        // text for an unknown status.
        for (const auto &[word, key] : {std::pair{"active", "有效"},
                                        {"trialing", "试用中"},
                                        {"past_due", "待处理付款"},
                                        {"unpaid", "待处理付款"},
                                        {"canceled", "已结束"},
                                        {"incomplete_expired", "已结束"},
                                        {"paused", "已暂停"},
                                        {"incomplete", "付款待确认"},
                                        {"Active", "状态待确认"}}) {
            m = {};
            m.plan = plan("pro");
            m.subscription = subscription(QString::fromUtf8(word));
            QTest::addRow("pro, %s", word)
                << m << QStringLiteral("Pro · ") + QString::fromUtf8(key) << none;
        }
        for (const char *id : {"basic", "max", "team"}) {
            m = {};
            m.plan = plan(QString::fromUtf8(id));
            m.subscription = subscription("trialing");
            // Comparing with a QByteArray compares the characters; two plain char pointers would
            // compare addresses. An id outside the known plans, such as "team", gets the general
            // word for a member.
            const QString name = id == QByteArray("basic") ? QStringLiteral("Basic")
                                 : id == QByteArray("max") ? QStringLiteral("Max")
                                                           : QStringLiteral("会员");
            QTest::addRow("plan %s", id) << m << name + QStringLiteral(" · 试用中") << none;
        }
        m = {};
        // A subscription is enough for a title even when no plan is named; the general word stands
        // in for the plan.
        m.subscription = subscription("active");
        QTest::newRow("subscription without plan") << m << "会员 · 有效" << none;

        m = {};
        // The end carries a fraction of a second, which has to be readable too. It lies twelve
        // hours after the fixed clock, so the access is still running.
        m.onlineTestMembership = DesktopMembership::OnlineTest{"pro", "2030-01-02T00:00:00.5Z"};
        QTest::newRow("online test, running") << m << "Pro 测试权益" << none;
        // Only the end changes in this row and the next, so the plan stays "pro" and the time
        // alone decides.
        m.onlineTestMembership->endsAt = "2029-12-31T12:00:00Z";
        QTest::newRow("online test, ended yesterday") << m << "未开通会员" << none;
        // An end equal to the present counts as over: the access runs only while its end is
        // strictly later.
        m.onlineTestMembership->endsAt = "2030-01-01T12:00:00Z";
        QTest::newRow("online test, ends now") << m << "未开通会员" << none;
        m.onlineTestMembership = DesktopMembership::OnlineTest{"max", "2030-01-02T00:00:00Z"};
        QTest::newRow("online test, not pro") << m << "未开通会员" << none;
        // An end that can't be read is treated like one that has passed, so no access is shown on
        // the strength of it.
        m.onlineTestMembership = DesktopMembership::OnlineTest{"pro", "tomorrow"};
        QTest::newRow("online test, unreadable end") << m << "未开通会员" << none;

        // Milliseconds are divided by 3,600,000 and rounded to one decimal, and a trailing ".0" is
        // dropped. 180000 is exactly 0.05 hours and goes to the even digit, 0; 180000.5 lies just
        // above the half and gives 0.1. 3599999 rounds up to a plain 1. The last row needs exact
        // decimal arithmetic, as a double would lose its lower digits.
        for (const auto &[ms, hours] :
             {std::pair{"5400000", "1.5"},
              {"3600000", "1"},
              {"0", "0"},
              {"-0", "0"},
              {"1800000", "0.5"},
              // 0.25 and 0.35 hours: exact halves go to the even digit
              {"900000", "0.2"},
              {"1260000", "0.4"},
              {"900001", "0.3"},
              {"179999", "0"},
              {"3599999", "1"},
              {"180000", "0"},
              {"180000.5", "0.1"},
              {"4444444444440000", "1,234,567,901.2"},
              {"123456789012345678901234567890", "34,293,552,503,429,355,250,342.9"}}) {
            m = {};
            m.quota = quota(QString::fromUtf8(ms));
            QTest::addRow("available %s", ms)
                << m << "未开通会员"
                << QStringLiteral("剩余 %1 小时").arg(QString::fromUtf8(hours));
        }
        // These are refused rather than read as zero or in part. A negative amount, an exponent, a
        // grouping comma, a leading space, or a point without digits on both sides gives the text
        // for an unknown allowance, while "-0" above is accepted as 0.
        for (const char *ms : {"-1", "1e6", "abc", "", "1.", ".5", "1,000", " 1"}) {
            m = {};
            m.quota = quota(QString::fromUtf8(ms));
            QTest::addRow("available '%s'", ms) << m << "未开通会员" << unknown;
        }
    }

    void texts()
    {
        QFETCH(DesktopMembership, membership);
        const auto controller = makeController();
        Probe::setPhase(*controller, Phase::signedIn);
        Probe::setIdentity(*controller, identityWith(membership));
        QTEST(AccountTexts::membershipTitle(*controller, InterfaceLanguage::simplifiedChinese),
              "title");
        QTEST(AccountTexts::allowance(*controller, InterfaceLanguage::simplifiedChinese),
              "allowance");
        // The summary must show the same allowance as the function does, so both are held to one
        // column.
        QTEST(AccountTexts::summary(*controller, InterfaceLanguage::simplifiedChinese).allowance,
              "allowance");
    }

    void textsNeedAReadyReportWhileSignedIn_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("unavailable report") << "unavailable";
        QTest::newRow("no data") << "no data";
        QTest::newRow("summary busy") << "busy";
        QTest::newRow("not signed in") << "restoring";
    }

    void textsNeedAReadyReportWhileSignedIn()
    {
        QFETCH(QString, state);
        DesktopMembership membership;
        // This quota would read as one hour left, so each row shows that its single failing
        // condition is enough to hide it.
        membership.quota = quota("3600000");
        const auto controller = makeController();
        Probe::setPhase(*controller, state == u"restoring" ? Phase::restoring : Phase::signedIn);
        Probe::setIdentity(
            *controller,
            identityWith(state == u"no data" ? std::nullopt : std::optional(membership),
                         state == u"unavailable" ? "unavailable" : "ready"));
        // Busy hides the texts although the phase is signed in and the report is ready: old
        // figures are not shown during a reload.
        Probe::setSummaryBusy(*controller, state == u"busy");
        QCOMPARE(AccountTexts::membershipTitle(*controller, InterfaceLanguage::simplifiedChinese),
                 "暂时无法获取会员信息");
        QCOMPARE(AccountTexts::allowance(*controller, InterfaceLanguage::simplifiedChinese),
                 "暂时无法获取额度");
    }

    void englishHoursAreGrouped()
    {
        DesktopMembership membership;
        membership.quota = quota("4444444444440000");
        const auto controller = makeController();
        Probe::setPhase(*controller, Phase::signedIn);
        Probe::setIdentity(*controller, identityWith(membership));
        const QString text = AccountTexts::allowance(*controller, InterfaceLanguage::english);
        // Only the number is looked for, which leaves the English wording around it free to
        // change.
        QVERIFY2(text.contains(u"1,234,567,901.2"), qPrintable(text));
    }

    void summaries()
    {
        const auto controller = makeController();
        // A new controller has no identity and is signed out, so the allowance asks for a sign-in
        // instead of reporting a failure.
        QCOMPARE(AccountTexts::summary(*controller, InterfaceLanguage::simplifiedChinese),
                 (AccountSummary{"Tarvex 账户", "尚未登录", "登录后查看额度", false}));

        DesktopMeResult identity = identityWith(std::nullopt);
        // The name is present but empty, which must count as missing: the e-mail address moves up
        // to take its place.
        identity.user.name = QString();
        identity.user.email = QStringLiteral("ada@example.com");
        Probe::setIdentity(*controller, identity);
        Probe::setPhase(*controller, Phase::unavailable);
        QCOMPARE(AccountTexts::summary(*controller, InterfaceLanguage::simplifiedChinese),
                 (AccountSummary{"ada@example.com", "Tarvex 账户", "暂时无法获取额度", false}));

        // With neither a usable name nor an address, the product's name is the last resort.
        identity.user.email.reset();
        Probe::setIdentity(*controller, identity);
        QCOMPARE(AccountTexts::summary(*controller, InterfaceLanguage::simplifiedChinese).name,
                 "Tarvex 账户");

        const auto simulated =
            makeController(AccountSummary{"演示账户", "Tarvex 账户", "剩余 3 小时", false});
        // The texts come back exactly as given, without a phase or identity being set. The last
        // field was false on the way in and comes out true, because the controller itself marks
        // the summary as simulated.
        QCOMPARE(AccountTexts::summary(*simulated, InterfaceLanguage::simplifiedChinese),
                 (AccountSummary{"演示账户", "Tarvex 账户", "剩余 3 小时", true}));
    }

    void openPages()
    {
        // Both variables are captured by reference and must be declared before the controller, so
        // that they outlive its callback.
        QList<QUrl> opened;
        bool accepts = true;
        const auto configuration = *DesktopAuthConfiguration::production();
        AccountController controller(configuration,
                                     std::make_shared<DesktopAuthAPI>(configuration, m_transport),
                                     std::make_shared<SecretServiceTokenStore>(
                                         configuration.secretService(),
                                         SecretServiceTokenStore::currentDeviceRefreshAccount(),
                                         std::make_shared<FakeSecretBackend>(), mainExecutor()),
                                     std::nullopt, [&](QUrl url) {
                                         opened.append(url);
                                         return OpenedLinks::answer(accepts);
                                     });
        controller.openMembership(InterfaceLanguage::simplifiedChinese);
        controller.openDevices(InterfaceLanguage::english);
        // The answers are delivered through the main executor; without this the notice would be
        // checked before they had arrived.
        drainMainExecutor();
        const QString origin = configuration.origin().toString();
        // The language is that of each call, not a setting: Chinese gives "/zh/membership" and
        // English "/en/account". The order of the calls is kept.
        QCOMPARE(opened,
                 (QList<QUrl>{QUrl(origin + "/zh/membership"), QUrl(origin + "/en/account")}));
        QCOMPARE(controller.noticeKey(), std::nullopt);

        // The callback reads this flag when it is called, so later openings are refused without
        // building another controller.
        accepts = false;
        controller.openMembership(InterfaceLanguage::english);
        drainMainExecutor();
        // The notice is a Chinese key although the call asked for English; the key does not depend
        // on the language.
        QCOMPARE(controller.noticeKey(), "无法打开默认浏览器，请重试。");
        QCOMPARE(controller.cleanupNoticeKey(), std::nullopt);
        controller.openDevices(InterfaceLanguage::english);
        drainMainExecutor();
        // A failed devices page reports beside the clean-up controls, apart from the general
        // notice. That is why this key was still empty after the membership page failed.
        QCOMPARE(controller.cleanupNoticeKey(), "无法打开默认浏览器，请重试。");
        // Failing to open a page is no sign-in failure and must leave the phase alone.
        QCOMPARE(controller.phase(), Phase::signedOut);
    }
};

// No window is made here, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(AccountTextsTest)
#include "tst_account_texts.moc"
