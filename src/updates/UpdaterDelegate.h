#pragma once

namespace tarvex {

// The application's say in what the updater does on its own.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;

    // Whether the updater asks the user before it first checks by itself.
    virtual bool shouldAskPermissionToCheck() = 0;
};

} // namespace tarvex
