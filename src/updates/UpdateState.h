#pragma once

namespace tarvex {

// How far an offered release has come, and who asked for the check that offers it.
struct UpdateState
{
    enum class Stage {
        // Nothing of it is on this computer yet.
        notDownloaded,
        // Downloaded, verified and unpacked: it waits to be installed.
        downloaded,
        // Being put in place.
        installing,
    };

    bool userInitiated = false;
    Stage stage = Stage::notDownloaded;

    friend bool operator==(const UpdateState &, const UpdateState &) = default;
};

} // namespace tarvex
