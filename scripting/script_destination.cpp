/*
 * Refuses a write to a file in use, failing the command with the reason MVFilesInUse gives.
 */
#include "scripting/script_destination.h"

#include "platform/mvkit/files_in_use.h"

namespace MVPScriptDestination {

bool mayWrite(HXScriptCommand& command, const std::string& path, const MVMovie* except)
{
    auto use = MVFilesInUse::useOfFile(path, except);
    if (!use)
        return true;
    command.fail(kFileInUseErr, MVFilesInUse::refusalText(path, *use));
    return false;
}

} // namespace MVPScriptDestination
