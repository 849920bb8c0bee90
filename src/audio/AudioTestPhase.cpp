/*
 * Turns phases into stored text and back; reading compares against storedString(), so both
 * directions share one spelling.
 */
#include "audio/AudioTestPhase.h"

namespace tarvex {

QString storedString(AudioTestPhase phase)
{
    switch (phase) {
    case AudioTestPhase::idle: return QStringLiteral("idle");
    case AudioTestPhase::starting: return QStringLiteral("starting");
    case AudioTestPhase::running: return QStringLiteral("running");
    case AudioTestPhase::stopping: return QStringLiteral("stopping");
    }
    return {};
}

std::optional<AudioTestPhase> audioTestPhaseFromStoredString(const QString& text)
{
    for (AudioTestPhase phase : allAudioTestPhases) {
        if (storedString(phase) == text)
            return phase;
    }
    // Unknown text gives no phase, and the match is exact: "Idle" or an empty string ends here.
    return std::nullopt;
}

} // namespace tarvex
