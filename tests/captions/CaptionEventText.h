#pragma once

#include "lesson/CaptionEvent.h"

#include <QString>

namespace tarvex::test {

inline const QString pairPrefix = QStringLiteral("pair-v1:abcdef01-2345-4678-9abc-def012345678:");

// One event as a line: cursor, pair number and side, text, confirmed prefix, revision and flags.
inline QString describe(const CaptionEvent &event)
{
    const auto &text = std::get<CaptionEvent::Text>(event.payload);
    QString pair = text.id;
    pair.remove(pairPrefix);
    QString line = QStringLiteral("c%1 p%2/%3 '%4' |'%5' r%6")
                       .arg(event.cursor)
                       .arg(pair, storedString(text.language), text.text,
                            text.confirmedPrefix.value_or(QStringLiteral("-")))
                       .arg(text.revision);
    if (text.confirmed)
        line += QStringLiteral(" confirmed");
    if (event.pair && event.pair->closed)
        line += QStringLiteral(" closed");
    return line;
}

} // namespace tarvex::test
