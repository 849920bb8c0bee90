/*
 * Logs an error in builds without NDEBUG, rethrowing it to learn its type; a cancellation stays
 * silent.
 */
#include "support/async/JobState.h"

#include "support/async/CancellationError.h"

#include <QtGlobal>

namespace tarvex::detail {

void reportUnobservedJobError(const std::exception_ptr &error)
{
#ifdef NDEBUG
    Q_UNUSED(error);
#else
    // std::rethrow_exception must not be given a null pointer, so a job without an error stops
    // here.
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // The normal end of a cancelled job.
    } catch (const std::exception &exception) {
        qWarning("tarvex: a job ended with an error that no one awaited: %s", exception.what());
    } catch (...) {
        qWarning("tarvex: a job ended with an error that no one awaited");
    }
#endif
}

} // namespace tarvex::detail
