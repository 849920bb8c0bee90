#pragma once

#include "support/async/Task.h"

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

namespace tarvex {

// Opens one address in the browser and says whether it could.
using OpenLink = std::function<Task<bool>(QUrl)>;

// Opens a web page in the user's browser and says whether that worked: through the XDG desktop
// portal's OpenURI where a portal runs, else by running xdg-open and reading its exit status (it
// starts even when no browser can be found, and only its status tells). Only http and https
// addresses are opened. Main thread.
class LinkOpener
{
public:
    // `bus` is where the portal is looked for; `program` is what runs without one.
    explicit LinkOpener(QDBusConnection bus, QString program = QStringLiteral("xdg-open"));

    Task<bool> open(QUrl url) const;

private:
    Task<bool> run(QUrl url) const;

    QDBusConnection m_bus;
    QString m_program;
};

} // namespace tarvex
