#pragma once

#include <QByteArray>
#include <QList>
#include <QMessageLogContext>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace tarvex {

namespace qmlWarnings {

inline QtMessageHandler previousHandler = nullptr;

// The warnings the running test expects, each with the test function and data row it is for.
struct Expected
{
    QByteArray test;
    QRegularExpression pattern;
};
inline QList<Expected> expected;

inline QByteArray currentTest()
{
    return QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
}

inline bool isExpected(const QString &message)
{
    const QByteArray test = currentTest();
    for (const Expected &entry : std::as_const(expected)) {
        if (entry.test == test && entry.pattern.match(message).hasMatch())
            return true;
    }
    return false;
}

// A warning of the QML engine: it names the QML file and line it is about ("file:///…/X.qml:12:5:
// QML Menu: Binding loop detected …"), or it comes in one of the engine's own categories.
inline bool isQmlWarning(const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression located(QStringLiteral("\\.(qml|js|mjs):\\d+"));
    const QString file = QString::fromUtf8(context.file);
    const QString category = QString::fromUtf8(context.category);
    return file.endsWith(u".qml") || file.endsWith(u".js") || category == u"qml" ||
           category == u"js" || category.startsWith(u"qt.qml") || located.match(message).hasMatch();
}

inline void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The handler underneath may hand a message back to the one it replaced, which can be this.
    static thread_local bool handling = false;
    if (handling)
        return;
    handling = true;
    if (previousHandler)
        previousHandler(type, context, message);
    handling = false;
    if ((type != QtWarningMsg && type != QtCriticalMsg) || !isQmlWarning(context, message))
        return;
    if (QTest::currentTestFunction()) {
        if (isExpected(message))
            return;
        QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + message),
                     context.file ? context.file : __FILE__,
                     context.file ? context.line : __LINE__);
    } else if (!QTest::currentAppName()) {
        // A helper process that a test starts, with no test function of its own to fail: it
        // ends, and the test that waits for it sees it gone.
        std::fprintf(stderr, "QML warning: %s\n", qPrintable(message));
        std::fflush(stderr);
        std::_Exit(70);
    }
}

} // namespace qmlWarnings

// Makes every QML warning from here on fail the running test function (or end a helper process
// that runs no test functions): a screen that prints one (a script error in a handler, a binding
// loop, an anchor in a layout, a missing property) is broken even when its picture looks right.
// The fixtures that make QML engines call it (QmlTestEngine, the application fixtures), so a
// test that loads QML cannot leave it out. It may be called any number of times: when the test
// library has put its own handler over this one (it does when it starts logging), it goes on top
// again and passes every message on to the test library's.
inline void failOnQmlWarnings()
{
    const QtMessageHandler replaced = qInstallMessageHandler(qmlWarnings::handle);
    if (replaced != qmlWarnings::handle)
        qmlWarnings::previousHandler = replaced;
}

// A warning that the running test (this data row of it) expects from the engine: it does not fail
// the test, and the test fails when it does not come.
inline void expectQmlWarning(const QRegularExpression &pattern)
{
    qmlWarnings::expected.append({qmlWarnings::currentTest(), pattern});
    QTest::ignoreMessage(QtWarningMsg, pattern);
}

} // namespace tarvex
