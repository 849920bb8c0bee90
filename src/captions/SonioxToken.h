#pragma once

#include <QByteArray>

#include <optional>

namespace tarvex {

// One token of a speech-service reply. Texts are kept as UTF-8, the form in which every limit
// and offset of the caption engine is counted.
struct SonioxToken
{
    QByteArray text;
    bool isFinal = false;
    std::optional<double> startMs;
    std::optional<double> endMs;
    std::optional<QByteArray> translationStatus;
    std::optional<QByteArray> speaker;
    std::optional<QByteArray> language;

    bool isTranslation() const { return translationStatus == QByteArrayLiteral("translation"); }
    bool isControlMarker() const { return text == "<end>" || text == "<fin>"; }
};

} // namespace tarvex
