// ctest-labels: x11
#include "views/ControlReach.h"
#include "views/QmlTestEngine.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace tarvex;

// The check that every control takes a press wherever it is drawn, on small windows: sound
// controls pass, and each fault that a picture hides is found, with what lies wrong.
class ControlReachTest : public QObject
{
    Q_OBJECT
private slots:
    void findsWhatAPictureHides_data();
    void findsWhatAPictureHides();
};

void ControlReachTest::findsWhatAPictureHides_data()
{
    // The content is QML placed inside a window of 320 by 160, so the positions in the rows have
    // to fit that size.
    QTest::addColumn<QByteArray>("content");
    // The texts that one of the faults holds; none for a sound window.
    QTest::addColumn<QStringList>("fault");

    QTest::newRow("sound slider") << QByteArray("Slider { x: 20; y: 20; width: 200 }")
                                  << QStringList();
    QTest::newRow("sound picker") << QByteArray(
                                         "ComboBox { x: 20; y: 20; model: [\"One\", \"Two\"] }")
                                  << QStringList();
    // An editable picker has a text field inside it that takes presses for itself; as a part of
    // the picker it must not be reported.
    QTest::newRow("picker one types in")
        << QByteArray("ComboBox { x: 20; y: 20; editable: true; model: [\"One\", \"Two\"] }")
        << QStringList();
    // The ring reaches 3 pixels beyond the button on each side and still has to pass, unlike the
    // "mark" rectangle drawn outside its slider further down.
    QTest::newRow("focus ring drawn around a button")
        << QByteArray("Button { x: 20; y: 20; text: \"Go\"\n"
                      "  Rectangle { objectName: \"focusRing\"; anchors.fill: parent;\n"
                      "    anchors.margins: -3; color: \"transparent\"; border.width: 2 } }")
        << QStringList();
    // Its corners are not its shape: a press there is not its to take.
    QTest::newRow("capsule pressed within its shape")
        << QByteArray("Button { id: capsule; x: 20; y: 20; width: 120; height: 40; text: \"Go\"\n"
                      "  background: Rectangle { radius: 20; color: \"lightblue\" }\n"
                      "  containmentMask: QtObject {\n"
                      "    function contains(p: point): bool {\n"
                      "      const r = capsule.height / 2\n"
                      "      const cx = Math.max(r, Math.min(capsule.width - r, p.x))\n"
                      "      return (p.x - cx) * (p.x - cx) + (p.y - r) * (p.y - r) <= r * r } } }")
        << QStringList();
    // A pane keeps presses from what lies below it, and a hover handler offers its item every
    // button: neither is a control that the buttons at their corners take presses from.
    QTest::newRow("holders of buttons")
        << QByteArray("Item { width: 150; height: 100; HoverHandler {}\n"
                      "  Button { text: \"Go\" } }\n"
                      "Pane { x: 160; width: 150; height: 100\n"
                      "  Button { x: -parent.leftPadding; y: -parent.topPadding; text: \"Go\" } }")
        << QStringList();
    // The rows scroll from under the button.
    QTest::newRow("list rows under a floating button")
        << QByteArray(
               "ListView { id: list; width: 300; height: 140; clip: true; model: 20\n"
               "  delegate: Button { width: list.width; height: 30; text: \"Row \" + index } }\n"
               "Button { x: 200; y: 95; width: 100; height: 30; text: \"Latest\" }")
        << QStringList();
    // The rows are as wide as the list, so the bar lies over their right edge. Scrolling moves
    // them up and down but not out from under it, which makes this a fault where the floating
    // button above is none.
    QTest::newRow("list rows under the list's scroll bar")
        << QByteArray(
               "ListView { id: list; width: 300; height: 140; clip: true; model: 20\n"
               "  ScrollBar.vertical: ScrollBar { objectName: \"bar\"; policy: ScrollBar.AlwaysOn "
               "}\n"
               "  delegate: Button { width: list.width; height: 30; text: \"Row \" + index } }")
        << QStringList{QStringLiteral("a press at its right edge"),
                       QStringLiteral("goes to ScrollBar \"bar\"")};
    // With y at -30 and a height of 20, the mark ends 10 pixels above the slider's top: it looks
    // like part of the slider, but lies wholly outside its area.
    QTest::newRow("slider child drawn outside the slider")
        << QByteArray("Slider { x: 20; y: 60; width: 200\n"
                      "  Rectangle { objectName: \"mark\"; y: -30; width: 20; height: 20;\n"
                      "    color: \"red\" } }")
        << QStringList{QStringLiteral("its Rectangle \"mark\" in Snippet.qml draws")};
    // The mouse area copies the arrow's position and size, so the rest of the picker still works
    // and the fault lies in that one spot.
    QTest::newRow("child mouse area swallows the press on the picker's arrow")
        << QByteArray("ComboBox { id: picker; x: 20; y: 20; model: [\"One\", \"Two\"]\n"
                      "  MouseArea { objectName: \"swallower\"; x: picker.indicator.x;\n"
                      "    y: picker.indicator.y; width: picker.indicator.width;\n"
                      "    height: picker.indicator.height } }")
        << QStringList{QStringLiteral("goes to MouseArea \"swallower\"")};
    // The rectangle starts 8 pixels in from the right and bottom edges, so it covers just an 8 by
    // 8 corner. A press at the picker's middle would not reveal it.
    QTest::newRow("blocker over the picker's corner")
        << QByteArray(
               "ComboBox { id: picker; x: 20; y: 20; model: [\"One\", \"Two\"] }\n"
               "Rectangle { x: picker.x + picker.width - 8; y: picker.y + picker.height - 8\n"
               "  width: 40; height: 40; color: \"grey\"\n"
               "  MouseArea { objectName: \"blocker\"; anchors.fill: parent } }")
        << QStringList{QStringLiteral("a press at its bottom-right corner"),
                       QStringLiteral("goes to MouseArea \"blocker\"")};
    QTest::newRow("slider with no height of its own")
        << QByteArray("Slider { x: 20; y: 20; width: 200; height: 0 }")
        << QStringList{QStringLiteral("has no area of its own")};
}

void ControlReachTest::findsWhatAPictureHides()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, fault);

    // The engine is declared before the component and the window, so it is destroyed after both of
    // them.
    QmlTestEngine engine;
    QQmlComponent component(&engine);
    // The address gives the snippet its file name, which the row for the slider's mark expects to
    // find in the fault's text as "Snippet.qml".
    component.setData("import QtQuick\nimport QtQuick.Controls\n"
                      "Window { width: 320; height: 160; color: \"white\"\n" +
                          content + "\n}",
                      QUrl(QStringLiteral("file:///snippets/Snippet.qml")));
    // The caller owns what create() returns, hence the unique_ptr. A snippet that does not load
    // gives null, and the check below then prints the component's errors.
    const std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY2(window, qPrintable(component.errorString()));
    window->show();
    // The check goes by where things lie in the window, so it waits until the window is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    const QStringList faults = unreachableControls(*window);
    // Sound windows have to return here. With no texts to look for, all_of below is true for
    // whatever fault is found, so the test would demand a fault instead of forbidding one.
    if (fault.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        return;
    }
    // One and the same fault has to hold all the texts, so a right place in one message and a
    // right culprit in another do not add up. Further faults beside it are allowed.
    const bool named = std::any_of(faults.cbegin(), faults.cend(), [&](const QString &found) {
        return std::all_of(fault.cbegin(), fault.cend(),
                           [&](const QString &text) { return found.contains(text); });
    });
    QVERIFY2(named, qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(ControlReachTest)
#include "tst_control_reach.moc"
