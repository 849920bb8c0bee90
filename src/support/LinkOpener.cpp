#include "support/LinkOpener.h"

#include "support/PortalRequest.h"
#include "support/async/AwaitSignal.h"

#include <QProcess>

#include <memory>

namespace tarvex {

LinkOpener::LinkOpener(QDBusConnection bus, QString program)
    : m_bus(std::move(bus)), m_program(std::move(program))
{ }

Task<bool> LinkOpener::open(QUrl url) const
{
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        co_return false;
    // (Named first: g++ 12 cannot take a string literal's array inside a co_await's arguments.)
    const QString interface = QStringLiteral("org.freedesktop.portal.OpenURI");
    const QString method = QStringLiteral("OpenURI");
    // No parent window: a link opens from any window of the application, or from none.
    const QVariantList arguments{QString(), url.toString(QUrl::FullyEncoded)};
    const PortalRequest::Answer answer =
        co_await PortalRequest::call(m_bus, interface, method, arguments, {});
    if (answer.outcome != PortalRequest::Outcome::unavailable)
        co_return answer.outcome == PortalRequest::Outcome::success;
    co_return co_await run(std::move(url));
}

Task<bool> LinkOpener::run(QUrl url) const
{
    // Without a desktop that takes the address, xdg-open runs the browser itself and returns
    // only when the browser ends: a wait given up (the application quitting) lets it run on
    // rather than killing the user's browser, and the process goes once it has ended.
    const auto release = [](QProcess *running) {
        if (running->state() == QProcess::NotRunning) {
            delete running;
            return;
        }
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    };
    std::unique_ptr<QProcess, decltype(release)> process(new QProcess, release);
    process->setProgram(m_program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    QProcess *raw = process.get();
    raw->start();
    // A program that cannot start ends without a status: the state says when it is over either
    // way.
    while (raw->state() != QProcess::NotRunning)
        co_await awaitSignal(raw, &QProcess::stateChanged);
    co_return raw->error() != QProcess::FailedToStart &&
        raw->exitStatus() == QProcess::NormalExit && raw->exitCode() == 0;
}

} // namespace tarvex
