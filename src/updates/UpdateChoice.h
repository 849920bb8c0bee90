#pragma once

namespace tarvex {

// The user's answer to an offered or prepared release.
enum class UpdateChoice {
    // Do not offer this version again on background checks; a prepared copy is removed.
    skip,
    // Download it (when offered) or install it and relaunch (when prepared).
    install,
    // Not now: the offer ends and comes again with a later check.
    dismiss,
};

} // namespace tarvex
