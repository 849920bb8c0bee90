#pragma once

#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "support/async/Outcome.h"

#include <exception>
#include <optional>

namespace tarvex::test {

// The 16-bit sample at `index` of a frame's little-endian bytes.
inline qint16 sampleAt(const AudioPCMFrame &frame, int index)
{
    return qint16(
        quint16(quint8(frame.bytes[2 * index]) | (quint8(frame.bytes[2 * index + 1]) << 8)));
}

inline std::optional<AudioInputFailure> failureOf(const std::exception_ptr &error)
{
    return errorAs<AudioInputFailure>(error);
}

} // namespace tarvex::test
