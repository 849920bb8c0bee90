#include "support/RecordingExchange.h"

#include <utility>

namespace tarvex::test {

void RecordingExchange::reply(HttpsReply reply)
{
    m_state->script.append(std::move(reply));
}

void RecordingExchange::reply(int status, QByteArray body, QByteArray headerName,
                              QByteArray headerValue)
{
    HttpsReply answer;
    answer.status = status;
    answer.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (!headerName.isEmpty())
        answer.headers.append({std::move(headerName), std::move(headerValue)});
    answer.body = std::move(body);
    reply(std::move(answer));
}

void RecordingExchange::fail(std::exception_ptr error)
{
    m_state->script.append(std::move(error));
}

// A coroutine of its own rather than a coroutine lambda, so its frame owns what it uses and does
// not depend on the lifetime of the function object that started it.
Task<HttpsReply> RecordingExchange::respond(std::shared_ptr<State> state, HttpsRequest request)
{
    state->requests.append(request);
    if (state->script.isEmpty()) {
        HttpsReply empty;
        empty.status = 200;
        empty.url = request.url;
        empty.body = QByteArrayLiteral("{}");
        co_return empty;
    }
    auto next = state->script.takeFirst();
    if (auto *error = std::get_if<std::exception_ptr>(&next))
        std::rethrow_exception(*error);
    HttpsReply answer = std::get<HttpsReply>(std::move(next));
    answer.url = request.url;
    co_return answer;
}

RecordingExchange::Exchange RecordingExchange::exchange()
{
    return [state = m_state](HttpsRequest request) { return respond(state, std::move(request)); };
}

} // namespace tarvex::test
