#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tarvex {

// The phase of the audio input, whichever owner (input test or lesson) holds it.
enum class AudioTestPhase { idle, starting, running, stopping };

inline constexpr std::array<AudioTestPhase, 4> allAudioTestPhases = {
    AudioTestPhase::idle, AudioTestPhase::starting, AudioTestPhase::running,
    AudioTestPhase::stopping};

QString storedString(AudioTestPhase phase);
std::optional<AudioTestPhase> audioTestPhaseFromStoredString(const QString& text);

} // namespace tarvex
