#pragma once

#include <QString>
#include <QUrl>

namespace tarvex {

// What this build says about updating itself, fixed when it was configured. A build from source
// leaves updates off; release packaging sets every field.
struct BuildInformation
{
    bool updatesEnabled = false;
    // Where the update feed is read (https).
    QUrl feedURL;
    // The Ed25519 key that signs update archives: base64 of 32 bytes.
    QString publicKey;
    // The version as the user sees it ("1.2").
    QString displayVersion;
    // The version that update order compares ("1.2.0").
    QString version;

    // This build's information.
    static BuildInformation current();

    friend bool operator==(const BuildInformation &, const BuildInformation &) = default;
};

} // namespace tarvex
