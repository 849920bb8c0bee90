#pragma once

#include <QMessageLogContext>
#include <QRegularExpression>
#include <QString>
#include <QTest>

namespace tarvex {

namespace qmlWarnings {

inline QtMessageHandler previousHandler = nullptr;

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
    if (previousHandler)
        previousHandler(type, context, message);
    if ((type == QtWarningMsg || type == QtCriticalMsg) && isQmlWarning(context, message) &&
        QTest::currentTestFunction())
        QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + message),
                     context.file ? context.file : __FILE__,
                     context.file ? context.line : __LINE__);
}

} // namespace qmlWarnings

// Makes every QML warning from here on fail the running test function: a screen that prints
// one (a binding loop, an anchor in a layout, a missing property) is broken even when its
// picture looks right. Call it from initTestCase, after the test library has set up its own
// logging, which the warnings still reach.
inline void failOnQmlWarnings()
{
    if (qmlWarnings::previousHandler)
        return;
    qmlWarnings::previousHandler = qInstallMessageHandler(qmlWarnings::handle);
}

} // namespace tarvex
