#pragma once

namespace tarvex {

// The answer to the question whether the application may look for updates by itself.
struct UpdatePermissionResponse
{
    bool automaticUpdateChecks = false;
    // This layer never downloads without the user's choice and never sends anything about the
    // computer; these exist so an answer can say so, and a true is not acted on.
    bool automaticUpdateDownloading = false;
    bool sendSystemProfile = false;
};

} // namespace tarvex
