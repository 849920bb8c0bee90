#pragma once

#include <exception>

namespace tarvex {

// Why a dictionary look-up found no answer (a word the server does not know is no failure).
class DictFailure : public std::exception
{
public:
    enum class Kind {
        // No server answered at the address, or it refused or dropped the connection at once.
        unavailable,
        // The server did not finish its answer in time.
        timedOut,
        // The answer broke the protocol or ended before it was complete.
        malformedReply,
        // The answer grew past the size the client accepts.
        replyTooLarge,
        // The word is empty, too long, or holds a line break or another control character, so it
        // cannot be sent as one word.
        invalidWord,
    };

    explicit DictFailure(Kind kind) : m_kind(kind) { }

    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

    bool operator==(const DictFailure &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace tarvex
