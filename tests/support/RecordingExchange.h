#pragma once

#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/async/Task.h"

#include <QByteArray>
#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace tarvex::test {

// Stands in for the account's authenticated exchange: records every request it is handed and
// answers each with the next scripted reply or error (a 200 "{}" once the script runs out).
class RecordingExchange
{
public:
    using Exchange = std::function<Task<HttpsReply>(HttpsRequest)>;

    void reply(HttpsReply reply);
    // A JSON reply with `status` and `body`, and optionally one header.
    void reply(int status, QByteArray body, QByteArray headerName = {},
               QByteArray headerValue = {});
    void fail(std::exception_ptr error);

    // The exchange to inject; it shares this recorder's script and record.
    Exchange exchange();
    QList<HttpsRequest> requests() const { return m_state->requests; }

private:
    struct State
    {
        QList<std::variant<HttpsReply, std::exception_ptr>> script;
        QList<HttpsRequest> requests;
    };
    static Task<HttpsReply> respond(std::shared_ptr<State> state, HttpsRequest request);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tarvex::test
