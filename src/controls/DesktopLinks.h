#pragma once

#include "support/LinkOpener.h"
#include "support/async/AsyncScope.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

namespace tarvex {

// Opens web links for QML (the `Links` singleton) and tells the control that asked whether the
// desktop could open them: the answer comes when the browser was reached or refused, not when a
// program merely started. Main thread.
class DesktopLinks : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Links)
    QML_SINGLETON

public:
    // `open` opens one address and says whether it could; an engine without one installed
    // opens through the session bus's portal or xdg-open.
    explicit DesktopLinks(OpenLink open, QObject *parent = nullptr);
    ~DesktopLinks() override;

    static DesktopLinks *create(QQmlEngine *engine, QJSEngine *);

    // Opens `url`; then sets `requester`'s boolean property `refusedProperty` to whether it
    // could not, when the requester is still there.
    Q_INVOKABLE void open(const QUrl &url, QObject *requester,
                          const QString &refusedProperty = QStringLiteral("refused"));

private:
    OpenLink m_open;
    AsyncScope m_jobs;
};

} // namespace tarvex
