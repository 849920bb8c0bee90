#pragma once

#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"

#include <exception>
#include <optional>

namespace tarvex::test {

// The 16-bit sample at `index` of a frame's little-endian bytes.
inline qint16 sampleAt(const AudioPCMFrame &frame, int index)
{
    return qint16(
        quint16(quint8(frame.bytes[2 * index]) | (quint8(frame.bytes[2 * index + 1]) << 8)));
}

// The error as an exception of type `Error`, none when it is absent or of another type.
template <typename Error>
std::optional<Error> errorAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const Error &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

inline std::optional<AudioInputFailure> failureOf(const std::exception_ptr &error)
{
    return errorAs<AudioInputFailure>(error);
}

} // namespace tarvex::test
