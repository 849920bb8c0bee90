#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionViews.h"

#include <QQmlComponent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tarvex;

// The QML engines reach the program's resources and local files, never the network: an image a
// screen names (or markup that slipped through names) at a web address is refused before a
// connection is opened.
class LocalNetworkAccessTest : public QObject
{
    Q_OBJECT
private slots:
    void onlyLocalAddressesLoad_data();
    void onlyLocalAddressesLoad();
};

void LocalNetworkAccessTest::onlyLocalAddressesLoad_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("loads");
    QTest::newRow("an image on a web server")
        << "Image { source: 'http://127.0.0.1:PORT/p.png' }" << false;
    QTest::newRow("an image on a TLS server")
        << "Image { source: 'https://127.0.0.1:PORT/p.png' }" << false;
    QTest::newRow("an image in rich text")
        << "Text { textFormat: Text.RichText;"
           " text: '<img src=\"http://127.0.0.1:PORT/p.png\">x' }"
        << false;
    QTest::newRow("an icon of the program") << "Image { source: 'qrc:/icons/mic.svg' }" << true;
}

void LocalNetworkAccessTest::onlyLocalAddressesLoad()
{
    QFETCH(QString, item);
    QFETCH(bool, loads);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    InterfaceTexts texts(preferences);
    QmlTestEngine engine;
    CaptionViews::install(engine, design, texts);

    // The refusal is the engine's warning, expected here.
    if (!loads)
        expectQmlWarning(QRegularExpression(QStringLiteral("Network access refused")));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\n" +
            item.replace(QStringLiteral("PORT"), QString::number(server.serverPort())).toUtf8(),
        QUrl(QStringLiteral("qrc:/test/Item.qml")));
    std::unique_ptr<QObject> made(component.create());
    QVERIFY2(made, qPrintable(component.errorString()));
    if (made->inherits("QQuickImage")) {
        // Image.Ready or Image.Error.
        QTRY_VERIFY(made->property("status").toInt() == 1 || made->property("status").toInt() == 3);
        QCOMPARE(made->property("status").toInt() == 1, loads);
    }
    // Long enough for a connection that was asked for to arrive.
    QTest::qWait(300);
    QCOMPARE(connections, 0);
}

QTEST_MAIN(LocalNetworkAccessTest)
#include "tst_local_network_access.moc"
