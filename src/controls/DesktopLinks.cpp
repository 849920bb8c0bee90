/*
 * Each request runs as its own coroutine in the job scope, so the QML caller gets control back
 * without an answer and learns the result later through a property of its own.
 */
#include "controls/DesktopLinks.h"

#include "controls/Controls.h"
#include "support/async/MainExecutor.h"

#include <QDBusConnection>
#include <QPointer>

#include <memory>

namespace tarvex {

DesktopLinks::DesktopLinks(OpenLink open, QObject *parent)
    : QObject(parent), m_open(std::move(open)), m_jobs(mainExecutor())
{ }

DesktopLinks::~DesktopLinks() = default;

DesktopLinks *DesktopLinks::create(QQmlEngine *engine, QJSEngine *)
{
    if (DesktopLinks *installed = Controls::installed<DesktopLinks>(engine))
        return installed;
    // The engine owns this one.
    auto opener = std::make_shared<LinkOpener>(QDBusConnection::sessionBus());
    // The lambda holds the shared opener, so it lives as long as the stored function.
    return new DesktopLinks([opener](QUrl url) { return opener->open(std::move(url)); });
}

void DesktopLinks::open(const QUrl &url, QObject *requester, const QString &refusedProperty)
{
    // The requester may be destroyed during the await; the guarded pointer then turns null.
    QPointer<QObject> target(requester);
    const QByteArray property = refusedProperty.toUtf8();
    m_jobs.spawn([this, url, target, property]() -> Task<void> {
        const bool opened = co_await m_open(url);
        // Success writes false, which clears an earlier refusal.
        if (target)
            target->setProperty(property.constData(), !opened);
    });
}

} // namespace tarvex
