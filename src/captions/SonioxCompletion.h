#pragma once

#include "captions/SonioxFailure.h"

#include <optional>

namespace tarvex {

// The single outcome of one caption connection: it either ended with a failure (`unknown`), or
// the service confirmed the end of the audio and closed normally (`serverFinished`).
class SonioxCompletion
{
public:
    static SonioxCompletion unknown(SonioxFailure failure) { return SonioxCompletion(failure); }
    static SonioxCompletion serverFinished() { return SonioxCompletion(std::nullopt); }

    bool isServerFinished() const { return !m_failure.has_value(); }
    // The failure of an `unknown` completion; none for `serverFinished`.
    std::optional<SonioxFailure> failure() const { return m_failure; }

    friend bool operator==(const SonioxCompletion &, const SonioxCompletion &) = default;

private:
    explicit SonioxCompletion(std::optional<SonioxFailure> failure) : m_failure(failure) { }

    std::optional<SonioxFailure> m_failure;
};

} // namespace tarvex
