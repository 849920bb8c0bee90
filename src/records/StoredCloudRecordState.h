#pragma once

#include <QByteArray>
#include <QString>

namespace tarvex {

// The cloud synchronisation state of one signed-in owner, kept as its JSON bytes.
struct StoredCloudRecordState
{
    // The store's own row identifier; 0 until the row is inserted.
    qint64 rowID = 0;
    QString ownerUserID;
    QByteArray stateJSON;

    StoredCloudRecordState(QString owner, QByteArray state)
        : ownerUserID(std::move(owner)), stateJSON(std::move(state))
    { }
};

} // namespace tarvex
