#pragma once
// The export dialog: a save panel with the exporters in a pop-up under the name field and the chosen
// exporter's Options… beside it. The user picks a name, a folder, a kind of file and its settings; the
// session takes them as its destination, exporter and settings.
//
// The dialog starts with the kind of file exported last and proposes a name no file in the folder has
// yet, with that kind's extension; choosing another kind changes the extension. A file an open movie
// reads (or work under way will read) is refused with an alert that says why: nothing is written.
#include "platform/mvkit/export/export_session.h"

#include <functional>
#include <string>

// Shows the dialog, suggesting `suggestedPath` (folder and name; the extension follows the exporter).
// 0 when the user confirmed (the session then has its destination and exporter), MVExportUserCanceledErr
// when the user canceled.
int MVExportSessionShowUI(MVExportSession& session, const std::string& suggestedPath);

// Replaces the dialog (tests and scripted runs); an empty handler brings the real one back.
using MVExportSessionUIHandler
    = std::function<int(MVExportSession& session, const std::string& suggestedPath)>;
void MVExportSessionSetUIHandler(MVExportSessionUIHandler handler);
