#pragma once

#include <QtGlobal>

#include <exception>
#include <optional>

namespace tarvex {

// A credential provider's order to wait before asking again, thrown in place of a credential.
// No figure (the provider named none) differs from a wait of 0 seconds.
struct SonioxControlWait : std::exception
{
    std::optional<qint64> retryAfterSeconds;

    explicit SonioxControlWait(std::optional<qint64> retryAfter = std::nullopt)
        : retryAfterSeconds(retryAfter)
    { }

    const char *what() const noexcept override { return "SonioxControlWait"; }

    friend bool operator==(const SonioxControlWait &a, const SonioxControlWait &b)
    {
        return a.retryAfterSeconds == b.retryAfterSeconds;
    }
};

} // namespace tarvex
