#include "account/AccountPhaseTransitions.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarvex {

namespace {

using P = AccountController::Phase;

// from → to, grouped by the phase they leave. The resting phases (no operation of the account
// running) all allow the same: a retry resumes a stored admission (activating) or refresh token
// (restoring), or loads the identity of the token in memory (signed in, or a failure); a
// sign-out; and, except when signed in, a browser sign-in.
constexpr std::pair<P, P> allowedTransitions[] = {
    // signed out
    {P::signedOut, P::openingBrowser},
    {P::signedOut, P::activating},
    {P::signedOut, P::restoring},
    {P::signedOut, P::signedIn},
    {P::signedOut, P::unavailable},
    {P::signedOut, P::revoked},
    // signed in
    {P::signedIn, P::activating},
    {P::signedIn, P::restoring},
    {P::signedIn, P::unavailable},
    {P::signedIn, P::revoked},
    {P::signedIn, P::signedOut},
    // a failure that may have kept the sign-in: back once the service answers again
    {P::unavailable, P::openingBrowser},
    {P::unavailable, P::activating},
    {P::unavailable, P::restoring},
    {P::unavailable, P::signedIn},
    {P::unavailable, P::revoked},
    {P::unavailable, P::signedOut},
    // a sign-in that ended without an account
    {P::cancelled, P::openingBrowser},
    {P::cancelled, P::activating},
    {P::cancelled, P::restoring},
    {P::cancelled, P::signedIn},
    {P::cancelled, P::unavailable},
    {P::cancelled, P::revoked},
    {P::cancelled, P::signedOut},
    {P::expired, P::openingBrowser},
    {P::expired, P::activating},
    {P::expired, P::restoring},
    {P::expired, P::signedIn},
    {P::expired, P::unavailable},
    {P::expired, P::revoked},
    {P::expired, P::signedOut},
    {P::revoked, P::openingBrowser},
    {P::revoked, P::activating},
    {P::revoked, P::restoring},
    {P::revoked, P::signedIn},
    {P::revoked, P::unavailable},
    {P::revoked, P::signedOut},
    // the browser sign-in: registered, failed, cancelled, expired or signed out
    {P::openingBrowser, P::waiting},
    {P::openingBrowser, P::unavailable},
    {P::openingBrowser, P::cancelled},
    {P::openingBrowser, P::expired},
    {P::openingBrowser, P::signedOut},
    // the callback arrived, or the same endings
    {P::waiting, P::exchanging},
    {P::waiting, P::unavailable},
    {P::waiting, P::cancelled},
    {P::waiting, P::expired},
    {P::waiting, P::signedOut},
    // tokens received and stored, or not
    {P::exchanging, P::activating},
    {P::exchanging, P::unavailable},
    {P::exchanging, P::cancelled},
    {P::exchanging, P::expired},
    {P::exchanging, P::signedOut},
    // admitted, refused, or not confirmed
    {P::activating, P::restoring},
    {P::activating, P::unavailable},
    {P::activating, P::revoked},
    {P::activating, P::cancelled},
    {P::activating, P::expired},
    {P::activating, P::signedOut},
    // the identity loaded, or not
    {P::restoring, P::signedIn},
    {P::restoring, P::unavailable},
    {P::restoring, P::revoked},
    {P::restoring, P::signedOut},
};

} // namespace

bool isAllowedAccountPhaseTransition(AccountController::Phase from, AccountController::Phase to)
{
    return std::find(std::begin(allowedTransitions), std::end(allowedTransitions),
                     std::pair(from, to)) != std::end(allowedTransitions);
}

} // namespace tarvex
