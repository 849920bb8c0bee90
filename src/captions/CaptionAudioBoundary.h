#pragma once

#include <QString>

namespace tarvex {

// An audio seam reported by the activity clock: where in the connection's audio a new stretch of
// source text begins, and why ("speech-pause" or "continuation").
struct CaptionAudioBoundary
{
    double audioMs = 0;
    QString reason;

    bool operator==(const CaptionAudioBoundary &) const = default;
};

} // namespace tarvex
