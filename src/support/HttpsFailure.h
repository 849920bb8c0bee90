#pragma once

#include <QNetworkReply>

#include <exception>

namespace tarvex {

// Why an HTTPS exchange produced no reply. It carries no detail beyond its case: no address, no
// header and no body text, so it can be shown or logged without leaking what was sent.
class HttpsFailure : public std::exception
{
public:
    enum class Case {
        // The address is not one this transport may reach; nothing was sent.
        refusedAddress,
        // The connection failed before the request could be written (no route, no name, refused,
        // TLS handshake failed): the server certainly never saw the request.
        notSubmitted,
        // The exchange failed once the request may have been written: a time-out, a remote close,
        // a broken reply, every other network error.
        transport,
        // The reply body passed the request's limit; reading stopped there.
        replyTooLarge,
    };
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    HttpsFailure(Case value) : m_value(value) { }

    Case value() const { return m_value; }
    // Whether the request certainly never reached the server, so that nothing it would have
    // changed there has changed.
    bool beforeSubmission() const { return m_value == refusedAddress || m_value == notSubmitted; }

    // The case of a failed exchange that Qt reported with `error`: the connection failures that
    // happen before any request byte goes out are notSubmitted, everything else is transport.
    static HttpsFailure forNetworkError(QNetworkReply::NetworkError error);

    const char *what() const noexcept override;

    friend bool operator==(const HttpsFailure &a, const HttpsFailure &b)
    {
        return a.m_value == b.m_value;
    }

private:
    Case m_value;
};

} // namespace tarvex
