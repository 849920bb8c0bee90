/*
 * Writes the state of a token adapter as one line of text, so that a test can compare the state
 * before and after a call with a single string comparison. The source buckets come first, then the
 * translation bucket, then the emitted segments.
 */
#pragma once

#include "captions/SonioxTokenAdapter.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace tarvex::test {

// Everything the validator keeps, written out so that two states can be compared.
inline QString validatorSnapshot(const SonioxTokenAdapter &validator)
{
    QString text = QStringLiteral("finished=%1 markers=%2 ")
                       .arg(validator.finished())
                       .arg(validator.controlMarkers());
    const auto bucket = [&](const SonioxTokenAdapter::Bucket &b) {
        // A missing anchor or closing reason is written as "-", which keeps an absent anchor apart
        // from an anchor at 0.
        text += QStringLiteral("[%1 %2 %3|%4 end=%5 pending=%6 closing=%7 cuts=")
                    .arg(b.anchor ? QString::number(*b.anchor) : QStringLiteral("-"))
                    .arg(b.slot)
                    .arg(QString::fromUtf8(b.stable), QString::fromUtf8(b.tail))
                    .arg(b.protectedEnd)
                    .arg(b.pendingEndpoint)
                    .arg(b.closingReason.value_or(QStringLiteral("-")));
        for (const auto &[offset, reason] : b.cuts)
            text += QString::number(offset) + reason + ',';
        text += ']';
    };
    for (const auto &b : validator.source())
        bucket(b);
    bucket(validator.translation());
    QList<QByteArray> identities = validator.emitted().keys();
    // Sorted so that equal states give equal text whatever order keys() lists the identities in.
    std::sort(identities.begin(), identities.end());
    for (const QByteArray &identity : identities) {
        const auto &segment = validator.emitted()[identity];
        text +=
            QString::fromUtf8(identity + '=' + segment.text + '|' + segment.confirmedPrefix + ';');
    }
    return text;
}

} // namespace tarvex::test
