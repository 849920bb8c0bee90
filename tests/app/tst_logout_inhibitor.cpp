// ctest-labels: dbus
#include "app/LogoutInhibitor.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/SessionPhase.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <memory>

using namespace tarvex;

namespace {

// A lesson whose phase the test sets.
class PhaseSource final : public LiveCaptionSource
{
public:
    SessionPhase phase() const override { return m_phase; }
    std::optional<QUuid> sessionID() const override { return std::nullopt; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }

    void setPhase(SessionPhase phase)
    {
        // The phase is stored before the signal goes out, so a directly connected slot that reads
        // phase() sees the new value. The signal is emitted even when the phase is unchanged.
        m_phase = phase;
        emit phaseChanged();
    }

private:
    SessionPhase m_phase = SessionPhase::ready;
};

// One inhibition the portal granted: closing its request object ends it.
class InhibitRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    bool closed = false;

public slots:
    // Exported as a D-Bus method. It only sets the flag, and the object stays registered until the
    // portal is destroyed, so held() can still read it.
    void Close() { closed = true; }
};

// The desktop portal's Inhibit, served on its own connection to the test's session bus.
class FakeInhibitPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    // The name must match the one given to disconnectFromBus() in the destructor, which lets the
    // next test's portal open a new connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("fake-inhibit-portal"));
    struct Grant
    {
        uint flags = 0;
        QString reason;
        // Held by pointer so that the request keeps its address when the vector grows: the bus
        // registration and path() both depend on that address.
        std::unique_ptr<InhibitRequest> request;
    };
    std::vector<Grant> grants;
    bool registered = false;

    FakeInhibitPortal()
    {
        // The object is registered before the service name is claimed, so a caller that finds the
        // name also finds the object.
        registered = bus.registerObject(LogoutInhibitor::portalPath, this,
                                        QDBusConnection::ExportAllSlots) &&
                     bus.registerService(LogoutInhibitor::portalService);
    }
    ~FakeInhibitPortal() override
    {
        bus.unregisterService(LogoutInhibitor::portalService);
        bus.unregisterObject(LogoutInhibitor::portalPath);
        // The paths come from the requests' addresses, so this runs while the grants still exist.
        for (const Grant &grant : grants)
            bus.unregisterObject(path(grant));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-inhibit-portal"));
    }

    static QString path(const Grant &grant)
    {
        // The request's address as a decimal number, so address 0x1000 ends in "/4096". It is
        // unique because grants are never removed while the portal lives.
        return QStringLiteral("/org/freedesktop/portal/desktop/request/test/%1")
            .arg(quintptr(grant.request.get()));
    }
    // The inhibitions still held.
    int held() const
    {
        return int(std::count_if(grants.begin(), grants.end(),
                                 [](const Grant &grant) { return !grant.request->closed; }));
    }

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options)
    {
        Q_UNUSED(window);
        Grant grant{flags, options.value(QStringLiteral("reason")).toString(),
                    std::make_unique<InhibitRequest>()};
        // Taken before the move below, which leaves grant.request null.
        const QString objectPath = path(grant);
        bus.registerObject(objectPath, grant.request.get(), QDBusConnection::ExportAllSlots);
        grants.push_back(std::move(grant));
        return QDBusObjectPath(objectPath);
    }
};

} // namespace

class LogoutInhibitorTest : public QObject
{
    Q_OBJECT
private slots:
    void heldWhileALessonRuns();
    void lessonEndingBeforeThePortalAnswers();
    void withoutAPortalNothingIsHeld();
};

void LogoutInhibitorTest::heldWhileALessonRuns()
{
    FakeInhibitPortal portal;
    QVERIFY(portal.registered);
    PhaseSource lesson;
    LogoutInhibitor inhibitor(lesson, QDBusConnection::sessionBus(), InterfaceLanguage::english);
    QSignalSpy holding(&inhibitor, &LogoutInhibitor::holdingChanged);
    // Runs the event loop so that a wrongly sent call would arrive before the check.
    QTest::qWait(50);
    QVERIFY(portal.grants.empty());

    lesson.setPhase(SessionPhase::starting);
    QTRY_VERIFY(inhibitor.holding());
    QCOMPARE(portal.grants.size(), std::size_t(1));
    QCOMPARE(portal.grants.front().flags, LogoutInhibitor::logoutFlag);
    QCOMPARE(portal.grants.front().reason,
             QStringLiteral("A lesson is in progress. End it before you log out."));

    // The lesson goes on through its phases on one inhibition, including a failed save.
    for (const SessionPhase phase :
         {SessionPhase::live, SessionPhase::paused, SessionPhase::ending, SessionPhase::saveFailed})
        lesson.setPhase(phase);
    QTest::qWait(50);
    QCOMPARE(portal.grants.size(), std::size_t(1));

    lesson.setPhase(SessionPhase::ended);
    // Checked without waiting: holding() must drop with the phase change itself, while Close still
    // has to cross the bus, hence the retry below.
    QVERIFY(!inhibitor.holding());
    QTRY_COMPARE(portal.held(), 0);
    // One change when the inhibition was granted, one when the lesson ended.
    QCOMPARE(holding.size(), 2);

    // The next lesson takes a new one.
    lesson.setPhase(SessionPhase::starting);
    QTRY_COMPARE(portal.held(), 1);
    // The closed first grant stays in the list, so two grants with one held means a new request
    // was made.
    QCOMPARE(portal.grants.size(), std::size_t(2));
}

void LogoutInhibitorTest::lessonEndingBeforeThePortalAnswers()
{
    FakeInhibitPortal portal;
    PhaseSource lesson;
    LogoutInhibitor inhibitor(lesson, QDBusConnection::sessionBus(), InterfaceLanguage::english);
    lesson.setPhase(SessionPhase::starting);
    // No events run between the two phases, so the portal's answer can only be handled after the
    // lesson has gone back to ready.
    lesson.setPhase(SessionPhase::ready);
    // Must come before the held() check, which would pass at once on an empty list.
    QTRY_COMPARE(portal.grants.size(), std::size_t(1));
    QTRY_COMPARE(portal.held(), 0);
    QVERIFY(!inhibitor.holding());
}

void LogoutInhibitorTest::withoutAPortalNothingIsHeld()
{
    PhaseSource lesson;
    LogoutInhibitor inhibitor(lesson, QDBusConnection::sessionBus(), InterfaceLanguage::english);
    lesson.setPhase(SessionPhase::live);
    // Time for the unanswered request to fail.
    QTest::qWait(200);
    QVERIFY(!inhibitor.holding());
    lesson.setPhase(SessionPhase::ended);
    QVERIFY(!inhibitor.holding());
}

QTEST_MAIN(LogoutInhibitorTest)
#include "tst_logout_inhibitor.moc"
