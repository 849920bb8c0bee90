#pragma once

#include "support/SaveFileRequest.h"
#include "support/async/Task.h"

#include <QDBusConnection>

namespace tarvex {

// The desktop's save dialog: the XDG desktop portal's file chooser where a portal runs (the
// desktop's own dialog, which asks before replacing a file), else Qt's own file dialog in save
// mode, which asks the same. Either is placed over the main window. Main thread.
class SaveFileChooser
{
public:
    // `bus` is where the portal is looked for.
    explicit SaveFileChooser(QDBusConnection bus);

    Task<SaveFileChoice> choose(SaveFileRequest request) const;

private:
    Task<SaveFileChoice> throughPortal(const SaveFileRequest &request, bool &unavailable) const;
    static Task<SaveFileChoice> throughQt(SaveFileRequest request);

    QDBusConnection m_bus;
};

} // namespace tarvex
