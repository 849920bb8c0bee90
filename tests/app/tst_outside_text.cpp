// ctest-labels: x11 dict tls
#include "LessonWindowFixture.h"
#include "records/RecordTestSupport.h"
#include "support/FakeRecordService.h"

#include "app/MainWindowController.h"
#include "cloud/CloudContent.h"
#include "library/RecordsController.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"
#include "views/library/RecordsViewModel.h"

#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tarvex;
using namespace tarvex::test;

Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

namespace {

// The service, the dictionary server and the X server are other processes; on a loaded machine
// they can take seconds to answer.
constexpr int peerWait = 20000;

// A web server on 127.0.0.1 that counts who connects to it: the address the outside texts'
// images point at.
struct ImageServer
{
    QTcpServer server;
    int connections = 0;

    ImageServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });
    }

    // An image of this server and bold text: what the screens must show as written.
    QString markup() const
    {
        return QStringLiteral("<img src=\"http://127.0.0.1:%1/p.png\"><b>x</b>")
            .arg(server.serverPort());
    }
};

// `text` as a JSON string, quotes and all.
QByteArray json(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The visible text items under `root` that show `text`; those that read it as markup are named
// in `misread`.
int plainShowings(QQuickItem *root, const QString &text, QStringList &misread)
{
    int count = 0;
    QList<QQuickItem *> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        queue.append(item->childItems());
        if (!item->isVisible())
            continue;
        if (auto *row = qobject_cast<LookupTextItem *>(item)) {
            // Laid out by its own text layout, which takes no markup.
            count += row->source().contains(text) ? 1 : 0;
            continue;
        }
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit"))
            continue;
        if (!item->property("text").toString().contains(text))
            continue;
        if (item->property("textFormat").toInt() != 0)
            misread << QStringLiteral("%1 %2").arg(
                QString::fromLatin1(item->metaObject()->className()), item->objectName());
        else
            ++count;
    }
    return count;
}

} // namespace

// Texts that come from outside and look like markup, through the assembled application on a
// real display: a record synchronised from the cloud and its name changed there, a name typed
// here, a caption and its translation from the speech service, the account's name and e-mail,
// a login client, a course and an audio device. Every screen shows them as written, and the
// image they name is never fetched. A WordNet definition reads without its braces, in a look-up
// popup that draws cleanly on a display without a compositor and closes on Escape.
class OutsideTextTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shownAsWritten_data();
    void shownAsWritten();
    void definitionsReadAsADictionarys();
};

void OutsideTextTest::initTestCase()
{
    failOnQmlWarnings();
    QVERIFY2(!qEnvironmentVariableIsEmpty("TARVEX_TEST_DICT_ADDRESS"),
             "needs the dictd that scripts/ci-services starts (TARVEX_TEST_DICT_ADDRESS)");
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

void OutsideTextTest::shownAsWritten_data()
{
    addEveryLanguageAndAppearance();
}

void OutsideTextTest::shownAsWritten()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    ImageServer images;
    QVERIFY(images.server.isListening());
    const QString markup = images.markup();
    const QString cloudTitle = "Cloud " + markup;
    const QString changedTitle = "Renamed " + markup;
    const QString typedTitle = "Typed " + markup;
    const QString caption = "Caption " + markup;
    const QString translation = "译文 " + markup;
    const QString accountName = "Ada " + markup;
    const QString email = markup + "@example.com";
    const QString clientName = "Laptop " + markup;
    const QString courseName = "Physics " + markup;
    const QString deviceName = "Desk " + markup;

    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    AppFixture &app = fixture.app;
    app.preferences.setAppearance(appearance);
    app.catalog->list = {AudioInputDevice{deskMicrophone.uid, deviceName}};
    app.catalog->change();
    FakeRecordService records;
    app.http.serveRecords(&records);
    LessonRecord other = lessonRecord(cloudTitle, QStringLiteral("user-1"), 700000000);
    other.id = QUuid::createUuid();
    other.status = LessonRecordStatus::completed;
    other.duration = 60;
    other.endedAt = other.startedAt.addingSeconds(60);
    other.segments = {
        confirmedSegment(QStringLiteral("s1"), 0, QStringLiteral("Force"), QStringLiteral("力"))};
    const CloudContent otherContent = CloudContent::freeze(other);
    CloudRecordMetadata otherMetadata = FakeRecordService::uploaded(cloudTitle, otherContent);
    records.put(otherMetadata, otherContent);
    app.publishCourse(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), courseName);
    const QByteArray me = signInDocuments::me().replace(
        R"("name":"Ada")", "\"name\":" + json(accountName) + ",\"email\":" + json(email));
    const QByteArray clients =
        QByteArray(signInDocuments::devices).replace("\"Tarvex Linux\"", json(clientName));

    QVERIFY(fixture.open(language));
    QQuickWindow &window = *fixture.window;
    AppState &state = *app.state;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QStringList misread;
    const auto shows = [&](QQuickItem *root, const QString &text) {
        return plainShowings(root, text, misread) > 0 && misread.isEmpty();
    };
    const auto picture = [&](const QString &name) {
        QTest::qWait(150);
        return window.grabWindow().save(screenshotDir() + "/outside-text-" + name + '-' + tag +
                                        ".png") &&
               everyControlReachable(window);
    };
    QVERIFY(app.signIn(me, clients));

    // The start screen's course menu.
    state.setDestination(Destination::classroom);
    QQuickItem *courses = nullptr;
    QTRY_VERIFY((courses = shown(window.contentItem(), QStringLiteral("courseMenu"))) != nullptr);
    QObject *courseList = courses->property("popup").value<QObject *>();
    QVERIFY(courseList);
    QMetaObject::invokeMethod(courseList, "open");
    QTRY_VERIFY(courseList->property("opened").toBool());
    QTRY_VERIFY2(shows(window.contentItem(), courseName), qPrintable(misread.join(", ")));
    QVERIFY(picture("course-menu"));
    QMetaObject::invokeMethod(courseList, "close");
    QTRY_VERIFY(!courseList->property("visible").toBool());

    // A lesson: its captions in the window and the floating panel, its audio-source menu.
    QVERIFY(app.startLesson(
        FakeSonioxPeer::Script()
            .afterFrames(2, {FakeSonioxPeer::Action::text(finalPair(caption, translation, 0))})
            .atEndOfAudio({FakeSonioxPeer::Action::text(FakeSonioxPeer::finishedReply()),
                           FakeSonioxPeer::Action::close(1000)})));
    QVERIFY(app.speak(2));
    QTRY_COMPARE(app.session().visibleSegments().size(), 1);
    QTRY_VERIFY2(shows(window.contentItem(), translation), qPrintable(misread.join(", ")));
    QQuickItem *control = nullptr;
    QTRY_VERIFY((control = shown(window.contentItem(), QStringLiteral("audioSourceControl"))) !=
                nullptr);
    auto *sources = control->findChild<QObject *>(QStringLiteral("audioSourceMenu"));
    QVERIFY(sources);
    QMetaObject::invokeMethod(sources, "open");
    QTRY_VERIFY(sources->property("opened").toBool());
    QTRY_VERIFY2(shows(window.contentItem(), deviceName), qPrintable(misread.join(", ")));
    QVERIFY(picture("device-picker"));
    QMetaObject::invokeMethod(sources, "close");
    QTRY_VERIFY(!sources->property("visible").toBool());

    state.overlay()->show();
    QQuickWindow *panel = nullptr;
    QTRY_VERIFY((panel = fixture.panel()) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_VERIFY(captionRow(*panel, caption));
    QTRY_VERIFY2(shows(panel->contentItem(), translation), qPrintable(misread.join(", ")));
    QTest::qWait(150);
    QVERIFY(panel->grabWindow().save(screenshotDir() + "/outside-text-panel-" + tag + ".png"));
    QVERIFY(everyControlReachable(*panel));
    state.overlay()->hide();

    // The account screen, and the sidebar's account button.
    state.setDestination(Destination::account);
    QTRY_VERIFY2(shows(window.contentItem(), accountName), qPrintable(misread.join(", ")));
    QTRY_VERIFY2(shows(window.contentItem(), email), qPrintable(misread.join(", ")));
    QTRY_VERIFY2(shows(window.contentItem(), clientName), qPrintable(misread.join(", ")));
    QVERIFY(picture("account"));

    // The settings' input device picker.
    state.setDestination(Destination::settings);
    QQuickItem *microphones = nullptr;
    QTRY_VERIFY((microphones = shown(window.contentItem(), QStringLiteral("microphonePicker"))) !=
                nullptr);
    QObject *microphoneList = microphones->property("popup").value<QObject *>();
    QVERIFY(microphoneList);
    QMetaObject::invokeMethod(microphoneList, "open");
    QTRY_VERIFY(microphoneList->property("opened").toBool());
    QTRY_VERIFY2(shows(window.contentItem(), deviceName), qPrintable(misread.join(", ")));
    QVERIFY(picture("settings-device-picker"));
    QMetaObject::invokeMethod(microphoneList, "close");
    QTRY_VERIFY(!microphoneList->property("visible").toBool());

    // The lesson's record, named by typing in the rename alert.
    QVERIFY(fixture.endLesson());
    QTRY_COMPARE_WITH_TIMEOUT(state.destination(), std::optional(Destination::records), peerWait);
    auto *viewModel =
        qobject_cast<RecordsViewModel *>(window.property("recordsModel").value<QObject *>());
    QVERIFY(viewModel);
    QTRY_VERIFY_WITH_TIMEOUT(viewModel->renameEnabled(), peerWait);
    viewModel->requestRename();
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = shown(window.contentItem(), QStringLiteral("alertField"))) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), peerWait);
    QTest::keySequence(&window, QKeySequence::SelectAll);
    for (const QChar character : typedTitle)
        QTest::keyClick(&window, character.toLatin1());
    QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), typedTitle, peerWait);
    QTest::keyClick(&window, Qt::Key_Return);
    // While a cloud run that the lesson's end began still goes on, the name is not taken: the
    // alert stays with the name as typed, its save button off, until the name could be saved.
    if (viewModel->alert() == RecordsViewModel::Alert::rename) {
        QVERIFY(!viewModel->alertConfirmEnabled());
        QCOMPARE(field->property("text").toString(), typedTitle);
        QTRY_VERIFY_WITH_TIMEOUT(viewModel->alertConfirmEnabled(), peerWait);
        QTest::keyClick(&window, Qt::Key_Return);
    }
    QTRY_VERIFY2(shows(window.contentItem(), typedTitle) && viewModel->detailTitle() == typedTitle,
                 qPrintable(misread.join(", ")));
    QTRY_VERIFY2(shows(window.contentItem(), caption), qPrintable(misread.join(", ")));
    QTRY_VERIFY2(shows(window.contentItem(), cloudTitle), qPrintable(misread.join(", ")));
    QVERIFY(picture("record-detail"));

    // Its export sheet.
    viewModel->requestExport();
    QQuickItem *sheetTitle = nullptr;
    QTRY_VERIFY((sheetTitle = shown(window.contentItem(), QStringLiteral("sheetRecordTitle"))) !=
                nullptr);
    QTRY_VERIFY2(shows(window.contentItem(), typedTitle), qPrintable(misread.join(", ")));
    QVERIFY(picture("export-sheet"));
    viewModel->closeExport();
    QTRY_VERIFY_WITH_TIMEOUT(!shown(window.contentItem(), QStringLiteral("sheetRecordTitle")),
                             peerWait);

    // The cloud record: renamed on another computer while it is renamed here.
    RecordsController &controller = *state.records();
    viewModel->select(otherMetadata.cloudId.toUpper());
    QTRY_COMPARE_WITH_TIMEOUT(viewModel->detailTitle(), cloudTitle, peerWait);
    QVERIFY(picture("records-list"));
    // Its copy comes down first: a copy fetched after the other computer's rename would
    // already carry it, and the rename here would meet no conflict.
    QTRY_VERIFY_WITH_TIMEOUT(controller.cloudState().caches.contains(otherMetadata.cloudId) &&
                                 controller.renameObstacle() == RecordsController::Obstacle::none,
                             peerWait);
    otherMetadata.title = changedTitle;
    otherMetadata.revision = 2;
    records.put(otherMetadata, otherContent);
    controller.renameSelected(QStringLiteral("Mine"));
    QTRY_VERIFY_WITH_TIMEOUT(viewModel->hasRenameConflict(), peerWait);
    QObject *conflict = window.findChild<QObject *>(QStringLiteral("conflictAlert"));
    QVERIFY(conflict);
    QTRY_VERIFY_WITH_TIMEOUT(conflict->property("opened").toBool(), peerWait);
    QTRY_VERIFY2(shows(window.contentItem(), changedTitle), qPrintable(misread.join(", ")));
    QVERIFY(picture("rename-conflict"));
    viewModel->keepCloudName();
    QTRY_VERIFY_WITH_TIMEOUT(!viewModel->hasRenameConflict(), peerWait);

    // Whatever the screens drew, nothing asked the image's server.
    QTest::qWait(300);
    QCOMPARE(images.connections, 0);
}

void OutsideTextTest::definitionsReadAsADictionarys()
{
    const QString line = QStringLiteral("A light touch.");
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    AppFixture &app = fixture.app;
    QVERIFY(app.signIn());
    QVERIFY(app.startLesson(FakeSonioxPeer::Script().afterFrames(
        2, {FakeSonioxPeer::Action::text(finalPair(line, QStringLiteral("轻轻一触。"), 0))})));
    QVERIFY(app.speak(2));
    QQuickWindow &window = *fixture.window;
    DictionaryPopup &popup = fixture.popup();
    WordLookupController &lookup = *app.state->lookup();

    // Opened by a click.
    QVERIFY(clickWord(window, line, QStringLiteral("light")));
    QTRY_COMPARE_WITH_TIMEOUT(popup.status(), DictionaryPopup::Status::Found, peerWait);
    QTRY_VERIFY(popup.window() && popup.window()->isVisible());
    QQuickWindow &popupWindow = *popup.window();
    QVERIFY(QTest::qWaitForWindowExposed(&popupWindow));
    const QVariantList definitions = popup.definitions();
    QVERIFY(!definitions.isEmpty());
    for (const QVariant &definition : definitions) {
        const QString text = definition.toMap().value(QStringLiteral("text")).toString();
        QVERIFY2(!text.contains(u'{') && !text.contains(u'}'), qPrintable(text));
    }
    QVERIFY(definitions.first().toMap().value("text").toString().contains("[syn: lightly, light]"));
    QVERIFY(fixture.save(window, "outside-text-lookup-light"));

    // The display as the user sees it: beside the popup's frame lies the window behind it,
    // never the black of pixels that nothing composes.
    QTest::qWait(250);
    QVERIFY(!popup.composited());
    const QRect frame = popupWindow.geometry();
    const QRect around = frame.adjusted(-6, -6, 6, 6);
    const QImage screen =
        popupWindow.screen()
            ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
            .toImage();
    screen.save(screenshotDir() + "/outside-text-lookup-screen.png");
    QVERIFY(!window.property("color").value<QColor>().isValid() ||
            window.color().lightness() > 128);
    int black = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if ((screen.pixel(x, y) & 0xffffff) == 0)
                ++black;
        }
    }
    QCOMPARE(black, 0);

    // Escape closes it, in the window that has the keyboard; and so in the floating panel.
    const auto escapeCloses = [&] {
        if (!QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 5000))
            return false;
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        return QTest::qWaitFor([&] { return !popupWindow.isVisible(); }, 5000);
    };
    QVERIFY(escapeCloses());
    QVERIFY(!lookup.selection());
    app.state->overlay()->show();
    QQuickWindow *panel = nullptr;
    QTRY_VERIFY((panel = fixture.panel()) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QVERIFY(clickWord(*panel, line, QStringLiteral("light")));
    QTRY_VERIFY(popupWindow.isVisible());
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::Found);
    QVERIFY(escapeCloses());
    QVERIFY(!app.state->overlay()->lookup()->selection());
}

QTEST_MAIN(OutsideTextTest)
#include "tst_outside_text.moc"
