// ctest-labels: x11
#include "ViewsFixture.h"

#include "support/DrainMainExecutor.h"
#include "views/captions/WordAnchor.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarvex;

namespace {

// Work queued on the main executor runs before and after one pass of Qt events, so that work which
// those events queue is also done before a test checks the result.
void settle()
{
    drainMainExecutor();
    QCoreApplication::processEvents();
    drainMainExecutor();
}

// The offsets count characters of "Hello brave world" from zero. "Hello " takes 0 to 5, so "brave"
// starts at 6; its five letters and the next space put "world" at 12.
const WordSelection brave{"s1", 6, "brave"};
const WordSelection world{"s1", 12, "world"};

// A shown, active window holding an anchor over "brave" of a record's caption.
struct AnchorFixture
{
    AnchorFixture() : lookup({captionSegment("s1", "Hello brave world")})
    {
        window.resize(400, 200);
        // The content item owns the box, so the fixture never deletes it. The box fills the window
        // at first and later serves as the clipping viewport and as the hidden parent in
        // waitsUntilItCanBeSeen.
        box = new QQuickItem(window.contentItem());
        box->setSize(QSizeF(400, 200));
        anchor = new WordAnchor(box);
        anchor->setLookup(lookup.lookup.get());
        anchor->setPresenter(&presenter);
        anchor->setSegmentID(brave.segmentID);
        anchor->setOffset(int(brave.offset));
        anchor->setWord(brave.word);
        anchor->setFontSize(22);
        // With the box at the window's origin, the anchor covers x 60 to 115 and y 20 to 47. A
        // click at (80, 30) therefore hits the word and one at (300, 150) misses it.
        anchor->setPosition(QPointF(60, 20));
        anchor->setSize(QSizeF(55, 27));
    }

    // Gives false when the window does not become active before Qt's wait runs out, so callers
    // wrap it in QVERIFY. It is separate from the constructor, which lets a test open a look-up
    // while the window is still hidden.
    bool show()
    {
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowActive(&window);
    }

    // Members are destroyed in reverse order. The window goes first, with the items under it,
    // while the look-up and the presenter handed to the anchor still exist.
    LookupFixture lookup;
    SpyPresenter presenter;
    QQuickWindow window;
    QQuickItem *box = nullptr;
    WordAnchor *anchor = nullptr;
};

// What keeps the anchor out of sight. waitsUntilItCanBeSeen sets up one of these before the
// request and lifts it afterwards.
enum class Obstacle { hiddenWindow, zeroSize, clippedAway, hiddenItem };

// The item with the keyboard, counting the Escape presses that reach it.
struct EscapeCounter : QQuickItem
{
    explicit EscapeCounter(QQuickItem *parent) : QQuickItem(parent) { }
    int escapes = 0;
    // Every key is accepted, not only Escape, so none travels on to a parent item.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        event->accept();
    }
};

} // namespace

// Lets a QTest column hold an Obstacle. It stands outside the unnamed namespace because it
// specialises a Qt template.
Q_DECLARE_METATYPE(Obstacle)

// When the anchor of a selected word presents its definitions, and which events end the look-up.
class WordAnchorTest : public QObject
{
    Q_OBJECT
private slots:
    void presentsOnTheCaptionBaseline();
    void anotherWordNeverPresents();
    void waitsUntilItCanBeSeen_data();
    void waitsUntilItCanBeSeen();
    void presentsOncePerRequest();
    void dismissals_data();
    void dismissals();
    void escapeLeavesAnotherWordsLookUp();
    void escapeThatClosesTheLookUpGoesNoFurther();
    void closingTheLookUpDismissesThePresentation();
    void controllerGone();
};

void WordAnchorTest::presentsOnTheCaptionBaseline()
{
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(brave, false);
    settle();
    QCOMPARE(f.presenter.presented.size(), 1);
    const DefinitionRequest &request = f.presenter.presented[0];
    QCOMPARE(request.word, QStringLiteral("brave"));
    QCOMPARE(request.fontSize, 22.0);
    QCOMPARE(request.anchor.data(), f.anchor);
    // The baseline lies above the anchor's bottom edge by the font's descent.
    QCOMPARE(request.baselineOrigin.x(), 0.0);
    // The origin is in the anchor's own coordinates: x is 0 although the anchor sits at 60. With a
    // height of 27, y must lie between 17 and 27, which allows a descent of up to 10 without tying
    // the test to one font.
    QVERIFY(request.baselineOrigin.y() < 27 && request.baselineOrigin.y() > 27 - 10);
    QVERIFY(f.anchor->isWatching());
}

void WordAnchorTest::anotherWordNeverPresents()
{
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(world, false);
    settle();
    // An explicit refresh shows that the anchor stays quiet because the word differs, not because
    // it has yet to look at the request.
    f.anchor->refresh();
    QVERIFY(f.presenter.presented.isEmpty());
    QVERIFY(!f.anchor->isWatching());
    // The request was left for the anchor of "world".
    QVERIFY(f.lookup.lookup->claimSystemPresentation(*f.lookup.lookup->presentationRequest()));
}

void WordAnchorTest::waitsUntilItCanBeSeen_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("hidden window") << Obstacle::hiddenWindow;
    QTest::newRow("zero size") << Obstacle::zeroSize;
    QTest::newRow("clipped away") << Obstacle::clippedAway;
    QTest::newRow("hidden item") << Obstacle::hiddenItem;
}

// Each row opens the look-up while the anchor cannot be seen, checks that nothing is presented,
// then removes the obstacle and expects the request, still pending, to be presented.
void WordAnchorTest::waitsUntilItCanBeSeen()
{
    QFETCH(Obstacle, obstacle);
    AnchorFixture f;
    switch (obstacle) {
    case Obstacle::hiddenWindow:
        break;
    case Obstacle::zeroSize:
        // The height stays 27, so an empty width alone must be enough to hold the presentation
        // back.
        f.anchor->setSize(QSizeF(0, 27));
        break;
    case Obstacle::clippedAway:
        // The row scrolled out of its clipping viewport.
        f.box->setClip(true);
        // The anchor starts at y 20, below the clip's edge at 15, so none of it shows even though
        // it keeps its size and counts as visible to Qt.
        f.box->setHeight(15);
        break;
    case Obstacle::hiddenItem:
        f.box->setVisible(false);
        break;
    }
    if (obstacle != Obstacle::hiddenWindow)
        QVERIFY(f.show());
    f.lookup.lookup->open(brave, false);
    settle();
    f.anchor->refresh();
    QVERIFY(f.presenter.presented.isEmpty());

    // The first refresh that finds it visible presents, once.
    switch (obstacle) {
    case Obstacle::hiddenWindow:
        QVERIFY(f.show());
        break;
    case Obstacle::zeroSize:
        f.anchor->setSize(QSizeF(55, 27));
        break;
    case Obstacle::clippedAway:
        f.box->setHeight(200);
        // Growing the box leaves the anchor's own geometry as it was, so the test asks for the
        // refresh itself.
        f.anchor->refresh();
        break;
    case Obstacle::hiddenItem:
        f.box->setVisible(true);
        break;
    }
    settle();
    // One more refresh after the presentation must add nothing: the count below stays at 1.
    f.anchor->refresh();
    QCOMPARE(f.presenter.presented.size(), 1);
}

void WordAnchorTest::presentsOncePerRequest()
{
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(brave, false);
    settle();
    // Width 55 to 56 and x 60 to 61 are real changes, so Qt reports new geometry each time.
    // Setting the same values again would test nothing.
    f.anchor->setSize(QSizeF(56, 27));
    f.anchor->setPosition(QPointF(61, 20));
    f.anchor->refresh();
    settle();
    QCOMPARE(f.presenter.presented.size(), 1);

    // Opening the same word again is a new request.
    f.lookup.lookup->open(brave, false);
    settle();
    QCOMPARE(f.presenter.presented.size(), 2);
}

void WordAnchorTest::dismissals_data()
{
    // Each lambda is wrapped in this exact function type because QTest checks the type of a row's
    // value against its column, and a bare lambda has a type of its own.
    QTest::addColumn<std::function<void(QQuickWindow &)>>("event");
    QTest::newRow("Escape") << std::function<void(QQuickWindow &)>(
        [](QQuickWindow &w) { QTest::keyClick(&w, Qt::Key_Escape); });
    QTest::newRow("left click, on the word itself") << std::function<void(QQuickWindow &)>(
        [](QQuickWindow &w) { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(80, 30)); });
    QTest::newRow("right click elsewhere") << std::function<void(QQuickWindow &)>(
        [](QQuickWindow &w) { QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(300, 150)); });
    QTest::newRow("window resized")
        << std::function<void(QQuickWindow &)>([](QQuickWindow &w) { w.resize(420, 200); });
    // The step is relative to the current position, so the window really moves wherever the window
    // manager has placed it.
    QTest::newRow("window moved") << std::function<void(QQuickWindow &)>(
        [](QQuickWindow &w) { w.setPosition(w.position() + QPoint(15, 0)); });
    QTest::newRow("window closed")
        << std::function<void(QQuickWindow &)>([](QQuickWindow &w) { w.close(); });
    QTest::newRow("window minimised")
        << std::function<void(QQuickWindow &)>([](QQuickWindow &w) { w.showMinimized(); });
}

void WordAnchorTest::dismissals()
{
    QFETCH(std::function<void(QQuickWindow &)>, event);
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(brave, false);
    settle();
    QCOMPARE(f.presenter.presented.size(), 1);

    event(f.window);
    // Moves, resizes and minimising reach the window through the window system some time after the
    // call, so the check is repeated until the selection is gone.
    QTRY_VERIFY(!f.lookup.lookup->selection());
    QVERIFY(f.presenter.dismissed.contains(f.anchor));
    QVERIFY(!f.anchor->isWatching());
}

// The anchor stands over "brave" while "world" is selected, so neither Escape nor a click outside
// the anchor may make it close a look-up that is not its own.
void WordAnchorTest::escapeLeavesAnotherWordsLookUp()
{
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(world, false);
    settle();
    QTest::keyClick(&f.window, Qt::Key_Escape);
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(300, 150));
    settle();
    QCOMPARE(f.lookup.lookup->selection(), world);
}

// The Escape that closes the look-up is spent on it; the next one reaches the window's own items.
void WordAnchorTest::escapeThatClosesTheLookUpGoesNoFurther()
{
    AnchorFixture f;
    auto *counter = new EscapeCounter(f.box);
    QVERIFY(f.show());
    counter->forceActiveFocus();
    // Checked before the look-up opens, since a counter without the keyboard would also stay at 0
    // and the test would pass for the wrong reason.
    QVERIFY(counter->hasActiveFocus());
    f.lookup.lookup->open(brave, false);
    settle();

    QTest::keyClick(&f.window, Qt::Key_Escape);
    QTRY_VERIFY(!f.lookup.lookup->selection());
    QCOMPARE(counter->escapes, 0);
    QTest::keyClick(&f.window, Qt::Key_Escape);
    QCOMPARE(counter->escapes, 1);
}

void WordAnchorTest::closingTheLookUpDismissesThePresentation()
{
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(brave, false);
    settle();
    f.lookup.lookup->close();
    // There is no settle() between close() and this check, so the dismissal has to happen within
    // close() itself. The settle() afterwards shows that no queued work presents the word again.
    QVERIFY(f.presenter.dismissed.contains(f.anchor));
    QVERIFY(!f.anchor->isWatching());
    settle();
    QCOMPARE(f.presenter.presented.size(), 1);
}

void WordAnchorTest::controllerGone()
{
    AnchorFixture f;
    QVERIFY(f.show());
    f.lookup.lookup->open(brave, false);
    settle();
    // The anchor was given a plain pointer to this look-up. The refresh and the Escape that follow
    // must cope with its end, and the open presentation must still be dismissed.
    f.lookup.lookup.reset();
    f.anchor->refresh();
    QVERIFY(!f.anchor->isWatching());
    QVERIFY(f.presenter.dismissed.contains(f.anchor));
    QTest::keyClick(&f.window, Qt::Key_Escape);
    QCOMPARE(f.presenter.presented.size(), 1);
}

// The generated main creates the application object that the window needs. The moc file is
// included here because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(WordAnchorTest)
#include "tst_word_anchor.moc"
