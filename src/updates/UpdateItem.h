#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarvex {

// One release as the feed offers it.
struct UpdateItem
{
    // The comparable version ("1.3.0"), by which releases are ordered and skipped.
    QString versionString;
    // The version shown to the user; the comparable version when the feed gives none.
    QString displayVersionString;
    // The release's description, when the feed has one.
    std::optional<QString> itemDescription;
    // How the description is written: "plain-text" or "html".
    QString itemDescriptionFormat;
    // The release can only be read about, not installed; `infoURL` says where.
    bool informationOnly = false;
    QUrl infoURL;
    QUrl releaseNotesURL;
    // The signed archive, its exact length in bytes and its Ed25519 signature (64 bytes); empty
    // for an information-only release.
    QUrl fileURL;
    qint64 contentLength = 0;
    QByteArray edSignature;

    friend bool operator==(const UpdateItem &, const UpdateItem &) = default;
};

} // namespace tarvex
