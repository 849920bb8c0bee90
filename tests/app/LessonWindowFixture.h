#pragma once

#include "AppFixture.h"

#include "app/MainWindowScene.h"
#include "app/TarvexAppDelegate.h"
#include "views/ControlReach.h"
#include "views/Screenshots.h"
#include "views/captions/CaptionPanelBridge.h"
#include "views/captions/DictServerAddress.h"
#include "views/captions/DictionaryPopup.h"
#include "views/captions/LookupTextItem.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>

namespace tarvex::test {

inline const QString sentence = QStringLiteral("Serendipity favours the prepared mind.");

// A lesson whose speech peer confirms one pair and finishes when the audio ends.
inline FakeSonioxPeer::Script confirmingScript()
{
    return FakeSonioxPeer::Script()
        .afterFrames(2, {FakeSonioxPeer::Action::text(
                            finalPair(sentence, QStringLiteral("机缘眷顾有准备的头脑。"), 0))})
        .atEndOfAudio({FakeSonioxPeer::Action::text(FakeSonioxPeer::finishedReply()),
                       FakeSonioxPeer::Action::close(1000)});
}

// The visible caption row of `window` showing `text`, once it has laid its words out.
inline LookupTextItem *captionRow(QQuickWindow &window, const QString &text)
{
    QList<QQuickItem *> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        auto *row = qobject_cast<LookupTextItem *>(item);
        if (row && row->isVisible() && row->source() == text && row->measuredSource() == text &&
            !row->rectangles().isEmpty())
            return row;
        queue.append(item->childItems());
    }
    return nullptr;
}

// Clicks `word` of the caption row showing `text` in `window`, as a reader does.
inline bool clickWord(QQuickWindow &window, const QString &text, const QString &word)
{
    LookupTextItem *row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = captionRow(window, text)) != nullptr; }, 10000))
        return false;
    const qsizetype offset = text.indexOf(word);
    for (const WordRect &piece : row->rectangles()) {
        if (piece.offset == offset) {
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              row->mapToScene(piece.rect.center()).toPoint());
            return true;
        }
    }
    return false;
}

// Deletes what the windows' scene graphs left for later once everything else is gone: without a
// loop to run them they leak.
struct FlushDeferredDeletes
{
    ~FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The application over the fake services, its main window open, the look-ups going to the
// dictionary server at `dictionary`, the floating panel the application's own, the secrets in
// `secrets` (none: in memory), and the audio on the test sound server when `soundServer` is set.
struct LessonWindowFixture : FlushDeferredDeletes
{
    explicit LessonWindowFixture(const QString &dictionary,
                                 std::shared_ptr<SecretBackend> secrets = nullptr,
                                 bool soundServer = false)
        : app(AppOptions{.makePanel =
                             [this](CaptionOverlayController &overlay) {
                                 return CaptionPanelBridge::maker(scene->engine())(overlay);
                             },
                         .secrets = std::move(secrets),
                         .soundServer = soundServer})
    {
        app.defaults.setValue(DictServerAddress::preferencesKey, DefaultsValue(dictionary));
        scene = std::make_unique<MainWindowScene>(*app.state, &delegate);
        delegate.setState(app.state.get());
    }

    ~LessonWindowFixture()
    {
        if (AppState::lessonActive(app.session().phase()))
            endLesson();
    }

    bool open(InterfaceLanguage language)
    {
        app.preferences.setInterfaceLanguage(language);
        window = scene->window();
        if (!window)
            return false;
        window->setPosition(20, 20);
        window->show();
        window->requestActivate();
        return QTest::qWaitForWindowExposed(window) &&
               QTest::qWaitFor([this] { return window->isActive(); }, 5000);
    }

    bool live()
    {
        return app.signIn() && app.startLesson(confirmingScript()) && app.speak(2) &&
               AppFixture::eventually(
                   [this] { return app.session().visibleSegments().size() == 1; });
    }

    // Ends the lesson and waits for its drain and save; true when it ended in order: with no
    // notice, and its record, when it keeps one, saved as completed. The manual clock stays
    // where it is: moved along with real time, it would let the drain's deadlines pass whenever
    // the machine is slow, and an orderly end would end as one that ran out of time.
    bool endLesson()
    {
        SessionCoordinator &session = app.session();
        if (!session.end() ||
            !AppFixture::eventually([&] { return !AppState::lessonActive(session.phase()); }))
            return false;
        if (session.phase() != SessionPhase::ended || session.completionNotice())
            return false;
        if (!session.completedRecordID())
            return true;
        const QList<LessonRecord> records = app.records();
        return std::any_of(records.cbegin(), records.cend(), [&](const LessonRecord &record) {
            return record.id == *session.completedRecordID() &&
                   record.status == LessonRecordStatus::completed;
        });
    }

    // The floating panel's window, once shown.
    QQuickWindow *panel() const
    {
        for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->inherits("tarvex::CaptionPanel") && candidate->isVisible())
                return qobject_cast<QQuickWindow *>(candidate);
        }
        return nullptr;
    }

    DictionaryPopup &popup() const { return scene->lookupPopup(); }

    // Saves `shown` with the look-up popup over it; false also when a control of either does not
    // take a press wherever it is drawn.
    bool save(QQuickWindow &shown, const QString &name) const
    {
        QTest::qWait(250);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const bool saved = composite(shown, popup().window())
                               .save(screenshotDir() + u'/' + name + u'-' + tag + ".png");
        QQuickWindow *lookup = popup().window();
        return everyControlReachable(shown) &&
               (!lookup || !lookup->isVisible() || everyControlReachable(*lookup)) && saved;
    }

    AppFixture app;
    TarvexAppDelegate delegate{*app.clock};
    std::unique_ptr<MainWindowScene> scene;
    QQuickWindow *window = nullptr;
};

} // namespace tarvex::test
