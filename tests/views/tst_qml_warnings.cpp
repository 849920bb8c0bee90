#include "views/QmlTestEngine.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QTest>

#include <memory>

using namespace tarvex;

namespace {

// Names the QML that this program, started again by the test, loads as a test of its own (or,
// with `helperVariable` set, as a helper process that runs no test functions).
const QString snippetVariable = QStringLiteral("TARVEX_QML_SNIPPET");
const QString helperVariable = QStringLiteral("TARVEX_QML_SNIPPET_HELPER");

// Loads the snippet through the tests' QML engine and sends its `poked` signal, where it has one.
void loadSnippet()
{
    QmlTestEngine engine;
    QQmlComponent component(&engine);
    component.setData(qEnvironmentVariable(qPrintable(snippetVariable)).toUtf8(),
                      QUrl(QStringLiteral("file:///snippets/Snippet.qml")));
    const std::unique_ptr<QObject> root(component.create());
    if (root && root->metaObject()->indexOfSignal("poked()") >= 0)
        QMetaObject::invokeMethod(root.get(), "poked");
    QCoreApplication::processEvents();
}

// The snippet as a test of its own.
class SnippetTest : public QObject
{
    Q_OBJECT
private slots:
    void load() { loadSnippet(); }
};

} // namespace

// A warning of the QML engine fails the test in which it comes, through the engine every test
// makes its QML in: a script error in a handler (a missing function) that would otherwise only be
// printed, a binding loop. The snippets run in a second run of this program, whose failure is
// what the rows look for; a helper process that runs no test functions ends instead.
class QmlWarningsTest : public QObject
{
    Q_OBJECT
private slots:
    void warningsFailTheTest_data();
    void warningsFailTheTest();
};

void QmlWarningsTest::warningsFailTheTest_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<bool>("helper");
    QTest::addColumn<QString>("reported");

    QTest::newRow("handler calls a missing function")
        << QStringLiteral("import QtQuick\nItem { signal poked; onPoked: selectSource(2) }")
        << false << QStringLiteral("selectSource");
    QTest::newRow("handler calls a missing function of an object")
        << QStringLiteral(
               "import QtQuick\nItem { id: menu; signal poked; onPoked: menu.select(2) }")
        << false << QStringLiteral("select");
    QTest::newRow("binding loop")
        << QStringLiteral("import QtQuick\nItem { width: height + 1; height: width + 1 }") << false
        << QStringLiteral("Binding loop");
    QTest::newRow("helper process, handler calls a missing function")
        << QStringLiteral("import QtQuick\nItem { signal poked; onPoked: selectSource(2) }") << true
        << QStringLiteral("selectSource");
    QTest::newRow("no warning") << QStringLiteral("import QtQuick\nItem { signal poked; "
                                                  "onPoked: width = 3 }")
                                << false << QString();
}

void QmlWarningsTest::warningsFailTheTest()
{
    QFETCH(QString, snippet);
    QFETCH(bool, helper);
    QFETCH(QString, reported);

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(snippetVariable, snippet);
    if (helper)
        environment.insert(helperVariable, QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(run.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    if (reported.isEmpty()) {
        QVERIFY2(run.exitCode() == 0, qPrintable(output));
        return;
    }
    QVERIFY2(run.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("QML warning: ")), qPrintable(output));
    QVERIFY2(output.contains(reported), qPrintable(output));
    if (!helper)
        QVERIFY2(output.contains(QStringLiteral("FAIL!  : SnippetTest::load()")),
                 qPrintable(output));
}

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(qPrintable(snippetVariable))) {
        if (qEnvironmentVariableIsSet(qPrintable(helperVariable))) {
            loadSnippet();
            return 0;
        }
        SnippetTest test;
        return QTest::qExec(&test, argc, argv);
    }
    QmlWarningsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qml_warnings.moc"
