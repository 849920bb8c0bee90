// ctest-labels: dbus
#include "FakePortal.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/IconSet.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "views/captions/CaptionViews.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

// The shared styles: the palette each appearance and contrast gives, the desktop's settings read
// from its portal, the interface-language singleton in QML, and the icon set.
class DesignTest : public QObject
{
    Q_OBJECT
private slots:
    void paletteFollowsAppearanceAndDesktop();
    void desktopSettingsComeFromThePortal();
    void withoutAPortalThePaletteTellsDark();
    void labelsFollowTheInterfaceLanguage();
    void everySymbolOfTheSetRenders();
    void unknownSymbolsHaveNoIcon_data();
    void unknownSymbolsHaveNoIcon();
};

void DesignTest::paletteFollowsAppearanceAndDesktop()
{
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    QSignalSpy changed(&design, &Design::paletteChanged);

    preferences.setAppearance(AppAppearance::light);
    QVERIFY(!design.dark());
    const QColor lightText = design.primaryText();
    preferences.setAppearance(AppAppearance::dark);
    QVERIFY(design.dark());
    QVERIFY(design.primaryText().lightness() > design.readingSurface().lightness());
    QVERIFY(lightText.lightness() < QColor(Qt::white).lightness());
    // The selected word's background is the accent at 0.18.
    QCOMPARE(design.wordHighlight().rgb(), design.accent().rgb());
    QCOMPARE(design.wordHighlight().alpha(), qRound(Design::wordHighlightOpacity * 255));
    // "system" without a desktop preference is light; the primary action is black on light.
    preferences.setAppearance(AppAppearance::system);
    QVERIFY(!design.dark());
    QCOMPARE(design.primaryAction(), QColor(Qt::black));
    QVERIFY(!design.opaque());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(design.pageTitle().pixelSize(), 28);
    QCOMPARE(design.caption().pixelSize(), 13);
}

void DesignTest::desktopSettingsComeFromThePortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs the session bus that scripts/ci-services starts");
    FakePortal portal;
    portal.settings = {{QStringLiteral("color-scheme"), 1}, {QStringLiteral("contrast"), 0}};
    QVERIFY(portal.bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(portal.bus.registerService(portalService));

    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setAppearance(AppAppearance::system);
    DesktopAppearance desktop(bus);
    Design design(preferences, desktop);
    QTRY_VERIFY(design.dark());
    QVERIFY(!design.increasedContrast());
    const QColor normalText = design.secondaryText();

    // Raising the contrast on the desktop makes every fill opaque and the text stronger, at once.
    QSignalSpy changed(&design, &Design::paletteChanged);
    portal.change(QStringLiteral("contrast"), 1);
    QTRY_VERIFY(design.increasedContrast());
    QCOMPARE(changed.count(), 1);
    QVERIFY(design.opaque());
    QVERIFY(design.secondaryText().lightness() > normalText.lightness());
    // The appearance chosen in the settings overrides the desktop's.
    preferences.setAppearance(AppAppearance::light);
    QVERIFY(!design.dark());

    portal.bus.unregisterService(portalService);
    portal.bus.unregisterObject(portalPath);
}

void DesignTest::withoutAPortalThePaletteTellsDark()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs the session bus that scripts/ci-services starts");
    // No portal answers on this bus: a dark platform palette is the desktop's dark preference,
    // and only for "system".
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x202020));
    QGuiApplication::setPalette(dark);
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setAppearance(AppAppearance::system);
    DesktopAppearance desktop(bus);
    Design design(preferences, desktop);
    QTRY_VERIFY(design.dark());
    preferences.setAppearance(AppAppearance::light);
    QVERIFY(!design.dark());
    QGuiApplication::setPalette(original);
}

void DesignTest::labelsFollowTheInterfaceLanguage()
{
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setInterfaceLanguage(InterfaceLanguage::english);
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    InterfaceTexts texts(preferences);
    QQmlEngine engine;
    CaptionViews::install(engine, design, texts);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tarvex.Controls\n"
                      "Text { text: Lang.t(\"查词\"); color: Design.primaryText;"
                      " property string notice: Lang.t(\"词典中没有“%@”的释义。\", [\"qi\"]) }",
                      QUrl(QStringLiteral("qrc:/test/Label.qml")));
    std::unique_ptr<QObject> label(component.create());
    QVERIFY2(label, qPrintable(component.errorString()));
    QCOMPARE(label->property("text").toString(), QStringLiteral("Look Up"));
    QCOMPARE(label->property("notice").toString(),
             QStringLiteral("The dictionary has no entry for “qi”."));

    preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    QCOMPARE(label->property("text").toString(), QStringLiteral("查词"));
    QCOMPARE(label->property("notice").toString(), QStringLiteral("词典中没有“qi”的释义。"));
    preferences.setAppearance(AppAppearance::dark);
    QCOMPARE(label->property("color").value<QColor>(), design.primaryText());
}

void DesignTest::everySymbolOfTheSetRenders()
{
    const QDir icons(qEnvironmentVariable("TARVEX_SOURCE_DIR") + "/resources/icons");
    const QStringList files = icons.entryList({QStringLiteral("*.svg")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    QFile readme(icons.filePath(QStringLiteral("README")));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString origins = QString::fromUtf8(readme.readAll());
    for (const QString &file : files) {
        const QString symbol = file.chopped(4);
        // Each icon's origin is recorded.
        QVERIFY2(origins.contains(u'`' + symbol + u'`'), qPrintable(symbol));
        const QImage image = IconSet::render(symbol, QSize(24, 24), QColor(0x336699));
        QVERIFY2(!image.isNull(), qPrintable(symbol));
        // Drawn in the colour asked for, wherever it is not transparent.
        bool drawn = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    drawn = true;
                    QCOMPARE(pixel.rgb(), QColor(0x336699).rgb());
                }
            }
        }
        QVERIFY2(drawn, qPrintable(symbol));
    }
}

void DesignTest::unknownSymbolsHaveNoIcon_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::newRow("unknown") << QStringLiteral("no.such.symbol");
    QTest::newRow("path") << QStringLiteral("../icons/circle.fill");
    QTest::newRow("empty") << QString();
}

void DesignTest::unknownSymbolsHaveNoIcon()
{
    QFETCH(QString, symbol);
    QVERIFY(IconSet::resourcePath(symbol).isEmpty());
    QVERIFY(IconSet::render(symbol, QSize(16, 16), Qt::black).isNull());
}

QTEST_MAIN(DesignTest)
#include "tst_design.moc"
