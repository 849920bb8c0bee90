/*
 * Writes chosen values straight into a records controller and its cloud runner, so that a test
 * reaches a state in one call. The values go through publish() or assign() of the object that owns
 * the member, not through a plain store. The functions keep no state of their own, and a compound
 * state is built by calling several of them.
 */
#pragma once

#include "library/RecordsController.h"

namespace tarvex {

// Puts a records controller into the cloud states that synchronisation and cloud operations
// would reach, for tests of what the controller does from there. Built only into the tests.
class RecordsControllerProbe
{
public:
    static void setCloudState(RecordsController &controller, CloudRecordState state)
    {
        controller.m_cloud.publish(std::move(state));
    }
    // Passing nullopt takes the capabilities away again.
    static void setCapabilities(RecordsController &controller,
                                std::optional<CloudRecordCapabilities> capabilities)
    {
        controller.m_cloud.assign(controller.m_cloud.m_capabilities, std::move(capabilities));
    }
    // Both texts are wrapped in an optional, so an empty string still counts as present and this
    // call cannot clear a failure.
    static void setCloudFailure(RecordsController &controller, QString code, QString notice)
    {
        CloudRecordRunner &cloud = controller.m_cloud;
        cloud.assign(cloud.m_failureCode, std::optional(code));
        cloud.assign(cloud.m_notice, std::optional(notice));
    }
    static void setRenameConflict(RecordsController &controller, CloudRecordMetadata current)
    {
        controller.m_cloud.assign(controller.m_cloud.m_renameConflict,
                                  std::optional(std::move(current)));
    }
    // The candidate is stamped with the runner's epoch at the time of the call, so one set before
    // the epoch moves on keeps the older number. Its first field stays a null string.
    static void setRenameCandidate(RecordsController &controller, QString title)
    {
        CloudRecordRunner &cloud = controller.m_cloud;
        cloud.assign(cloud.m_renameCandidate,
                     std::optional(CloudRecordRunner::RenameCandidate{QString(), std::move(title),
                                                                      cloud.m_epoch.epoch()}));
    }
    static void setCloudBusy(RecordsController &controller, bool busy)
    {
        controller.m_cloud.assign(controller.m_cloud.m_busy, busy);
    }
    // This flag sits on the controller itself, not on its cloud runner.
    static void setMutating(RecordsController &controller, bool mutating)
    {
        controller.assign(controller.m_mutating, mutating);
    }
};

} // namespace tarvex
