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
        controller.setCloudState(std::move(state));
    }
    static void setCapabilities(RecordsController &controller,
                                std::optional<CloudRecordCapabilities> capabilities)
    {
        controller.assign(controller.m_capabilities, std::move(capabilities));
    }
    static void setCloudFailure(RecordsController &controller, QString code, QString notice)
    {
        controller.assign(controller.m_cloudFailureCode, std::optional(code));
        controller.assign(controller.m_cloudNotice, std::optional(notice));
    }
    static void setRenameConflict(RecordsController &controller, CloudRecordMetadata current)
    {
        controller.assign(controller.m_renameConflict, std::optional(std::move(current)));
    }
    static void setRenameCandidate(RecordsController &controller, QString title)
    {
        controller.assign(controller.m_renameCandidate,
                          std::optional(RecordsController::RenameCandidate{
                              QString(), std::move(title), controller.m_accountRevision}));
    }
    static void setCloudBusy(RecordsController &controller, bool busy)
    {
        controller.assign(controller.m_cloudBusy, busy);
    }
    static void setMutating(RecordsController &controller, bool mutating)
    {
        controller.assign(controller.m_mutating, mutating);
    }
};

} // namespace tarvex
