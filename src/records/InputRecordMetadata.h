#pragma once

#include "lesson/AudioInputDevice.h"
#include "lesson/MicrophoneSelection.h"

#include <QString>

#include <optional>

namespace tarvex {

struct LessonConfiguration;

// A record's microphone choice, device snapshot and legacy input label, kept as one JSON text:
// {"selection": ..., "device": {"uid", "name"}, "legacyTitle": "..."}. Rows from before this
// form hold a bare word ("builtIn", "external") or nothing.
struct InputRecordMetadata
{
    MicrophoneSelection selection = MicrophoneSelection::systemDefault();
    std::optional<AudioInputDevice> device;
    std::optional<QString> legacyTitle;

    bool operator==(const InputRecordMetadata &) const = default;

    // A configuration without a microphone (system audio) stores the system default selection.
    static std::optional<QString> encode(const LessonConfiguration &configuration);
    // Never fails: anything that is not the JSON object reads as a legacy word.
    static InputRecordMetadata decode(const std::optional<QString> &text);
};

} // namespace tarvex
