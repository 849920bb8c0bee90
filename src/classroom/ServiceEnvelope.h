#pragma once

#include <QByteArray>

namespace tarvex {

struct HttpsReply;

// The service's reply wrapper as the classroom control plane reads it: a success is a 2xx reply
// whose "status" is "ready" and whose "data" is an object or array; everything else is a failure
// with the service's code and retry delay.
class ServiceEnvelope
{
public:
    ServiceEnvelope() = delete;

    // The most reply-body bytes read.
    static constexpr qsizetype maxBytes = 65536;

    // The "data" member of a successful reply, as compact JSON. Throws ClassroomFailure:
    // "INVALID_RESPONSE" for a reply that cannot be read (too large, not a JSON object, a success
    // without usable data, a retry delay outside 1 to 10865 s), otherwise the failure the reply
    // carries: its code, "AUTH_REQUIRED" for status 401, or "CONTROL_UNAVAILABLE" for a code that
    // is missing or malformed, with the delay of the "Retry-After" header or else of the body.
    static QByteArray data(const HttpsReply &reply);
};

} // namespace tarvex
