// ctest-labels: x11
#include "ViewsFixture.h"

#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionViews.h"
#include "views/captions/LookupTextItem.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarvex;

namespace {

// Both required properties lack a default, so the window can only be created when RowWindow passes
// them as initial properties. The object name "row" is what item() searches for.
const QByteArray rowWindow = R"(
import QtQuick
import QtQuick.Window
import Tarvex.Controls
import Tarvex.Views.Captions
Window {
    id: window
    required property QtObject lookup
    required property string source
    width: 360
    height: 120
    Item {
        anchors.fill: parent
        LookupText {
            objectName: "row"
            x: 20
            y: 30
            width: 300
            lookup: window.lookup
            segmentID: "s1"
            source: window.source
            sourceConfirmed: true
        }
    }
}
)";

// A caption row in a shown window, in the interface language of `language`.
struct RowWindow
{
    // Builds the window but leaves it hidden: each test first checks window() and then calls
    // show(). The fixture's one segment has the id "s1", the same as segmentID in the QML, so the
    // row and the look-up speak of the same caption.
    RowWindow(const QString &source, InterfaceLanguage language, LessonLanguage sourceLanguage)
        : preferences(store, {}), design(preferences, desktop), texts(preferences),
          fixture({captionSegment("s1", source)}, sourceLanguage)
    {
        // Set before the component is created, so the row finds the chosen language already in
        // place.
        preferences.setInterfaceLanguage(language);
        CaptionViews::install(engine, design, texts, &presenter);
        QQmlComponent component(&engine);
        component.setData(rowWindow, QUrl());
        root.reset(component.createWithInitialProperties(
            {{"lookup", QVariant::fromValue<QObject *>(fixture.lookup.get())},
             {"source", source}}));
        // A QML error leaves root null and is printed here, since a constructor cannot return it.
        // window() then gives null, and the test stops at its QVERIFY.
        if (!root)
            qWarning() << component.errorString();
    }

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(root.get()); }
    // Dereferences root, so call it only after window() has been checked. The LookupTextItem is
    // not the row itself but the value of the row's "text" property.
    LookupTextItem *item() const
    {
        auto *row = root->findChild<QQuickItem *>("row");
        return row ? row->property("text").value<LookupTextItem *>() : nullptr;
    }

    // The order of these members matters. They are constructed from the top, as preferences needs
    // the store and design needs preferences and desktop, and destroyed from the bottom, so the
    // QML objects go before the engine that made them.
    MemoryDefaultsStore store;
    AppPreferences preferences;
    DesktopAppearance desktop;
    Design design;
    InterfaceTexts texts;
    LookupFixture fixture;
    SpyPresenter presenter;
    QmlTestEngine engine;
    std::unique_ptr<QObject> root;
};

// Whether `object` is reached from `from` going down through the children.
bool reaches(QAccessibleInterface *from, const QObject *object)
{
    // A child without an interface comes as null and ends only its own branch of the search.
    if (!from)
        return false;
    if (from->object() == object)
        return true;
    for (int index = 0; index < from->childCount(); ++index) {
        if (reaches(from->child(index), object))
            return true;
    }
    return false;
}

// Takes the direct children only, in index order, so that comparing the lists also checks the
// order of the words.
QStringList names(QAccessibleInterface *parent)
{
    QStringList names;
    for (int index = 0; index < parent->childCount(); ++index)
        names.append(parent->child(index)->text(QAccessible::Name));
    return names;
}

} // namespace

// What assistive technologies see of a caption row: its words, each with the look-up action.
class LookupTextAccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void wordsCarryTheLookUpAction_data();
    void wordsCarryTheLookUpAction();
    void wordsOfAnEarlierTextNoLongerAct();
};

void LookupTextAccessibilityTest::wordsCarryTheLookUpAction_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<LessonLanguage>("sourceLanguage");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("action");

    // Spaces and punctuation are no children.
    QTest::newRow("English row, English interface")
        << QStringLiteral("Hello, brave world!") << LessonLanguage::english
        << InterfaceLanguage::english << QStringList{"Hello", "brave", "world"}
        << QStringLiteral("Look Up");
    // The sentence has no spaces, so the words can only come from segmenting it: six characters
    // give three words of two, and the full stop gives none.
    QTest::newRow("Chinese row, Chinese interface")
        << QStringLiteral("我们学习数学。") << LessonLanguage::simplifiedChinese
        << InterfaceLanguage::simplifiedChinese << QStringList{"我们", "学习", "数学"}
        << QStringLiteral("查词");
    // The two languages differ here to show that the words follow the row's language and the
    // action's name follows the interface's.
    QTest::newRow("English row, Chinese interface")
        << QStringLiteral("Chance favours the prepared mind.") << LessonLanguage::english
        << InterfaceLanguage::simplifiedChinese
        << QStringList{"Chance", "favours", "the", "prepared", "mind"} << QStringLiteral("查词");
}

void LookupTextAccessibilityTest::wordsCarryTheLookUpAction()
{
    QFETCH(QString, source);
    QFETCH(LessonLanguage, sourceLanguage);
    QFETCH(InterfaceLanguage, language);
    QFETCH(QStringList, words);
    QFETCH(QString, action);

    RowWindow surface(source, language, sourceLanguage);
    QVERIFY(surface.window());
    surface.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(surface.window()));
    LookupTextItem *item = surface.item();
    QVERIFY(item);
    // Keeps the event loop turning until the item says that it has measured this very text. The
    // rectangles compared below belong to that measurement.
    QTRY_COMPARE(item->measuredSource(), source);

    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(item);
    QVERIFY(row);
    QCOMPARE(row->role(), QAccessible::Paragraph);
    QCOMPARE(row->text(QAccessible::Name), source);
    // Asking for the item's interface directly is not enough: assistive technologies walk down
    // from the window, so the row must be reached that way too.
    QVERIFY(reaches(QAccessible::queryAccessibleInterface(surface.window()), item));
    QCOMPARE(names(row), words);

    for (int index = 0; index < row->childCount(); ++index) {
        QAccessibleInterface *word = row->child(index);
        // Parent and child must agree in both directions, or a reader that steps from word to word
        // loses its place.
        QCOMPARE(word->parent(), row);
        QCOMPARE(row->indexOfChild(word), index);
        QVERIFY(word->actionInterface());
        QCOMPARE(word->actionInterface()->actionNames(), QStringList{action});
        // The word's rectangle is where it is drawn, on the screen.
        const WordSelection selection = item->words().at(index);
        // Words and rectangles are separate lists, matched by the offset in the text. The first
        // rectangle with the word's offset is taken.
        const auto piece =
            std::find_if(item->rectangles().cbegin(), item->rectangles().cend(),
                         [&](const WordRect &rect) { return rect.offset == selection.offset; });
        QVERIFY(piece != item->rectangles().cend());
        // Goes from item to scene to screen coordinates, which rect() and childAt() work in.
        // Testing the centre leaves room for rounding at the edges.
        const QPoint centre =
            surface.window()->mapToGlobal(item->mapToScene(piece->rect.center()).toPoint());
        QVERIFY(word->rect().contains(centre));
        // Compares pointers, so the hit test must return the same interface object as
        // child(index), not an equal copy.
        QCOMPARE(row->childAt(centre.x(), centre.y()), word);
    }

    // The action opens its word as the keyboard look-up does.
    QAccessibleInterface *second = row->child(1);
    // The action is called by its translated name, so 查词 has to work as well as "Look Up". Child 1
    // is "brave" in the first row and 学习 in the second.
    second->actionInterface()->doAction(action);
    QVERIFY(surface.fixture.lookup->selection());
    QCOMPARE(*surface.fixture.lookup->selection(), item->words().at(1));
    QVERIFY(surface.fixture.lookup->keyboardRequest());
}

void LookupTextAccessibilityTest::wordsOfAnEarlierTextNoLongerAct()
{
    RowWindow surface(QStringLiteral("one two"), InterfaceLanguage::english,
                      LessonLanguage::english);
    QVERIFY(surface.window());
    surface.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(surface.window()));
    LookupTextItem *item = surface.item();
    QVERIFY(item);
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(item);
    QCOMPARE(names(row), (QStringList{"one", "two"}));
    // The id is kept instead of the pointer, because the interface is expected to be deleted and a
    // pointer to it could not be used afterwards.
    const QAccessible::Id earlier = QAccessible::uniqueId(row->child(1));

    // A live caption grows: the earlier children go, the new text's words come.
    item->setSource(QStringLiteral("three four five"));
    // Nothing waits between setSource() and this line, so the children must already match the new
    // text when they are asked for.
    QCOMPARE(names(row), (QStringList{"three", "four", "five"}));
    // An id whose interface has been deleted leads to null.
    QCOMPARE(QAccessible::accessibleInterface(earlier), nullptr);
}

QTEST_MAIN(LookupTextAccessibilityTest)
#include "tst_lookup_text_accessibility.moc"
