#pragma once
// The export dialog: a save panel with the exporters in a pop-up under the name field and the chosen
// exporter's Options… beside it. The user picks a name, a folder, a kind of file and its settings; the
// session takes them as its destination, exporter and settings.
//
// The kinds of file offered are those that have something to write for the movie: a movie that has only
// sound is offered no kind made of pictures (image sequence, movie for phone), one without sound no kind
// made of sound.
//
// The dialog starts with the kind of file exported last (when offered) and proposes a name no file in the
// folder has yet, with that kind's extension; choosing another kind changes the extension. A file an open
// movie reads (or work under way will read) is refused with an alert that says why: nothing is written.
#include "platform/mvkit/export/export_session.h"

class HXWindow;

#include <functional>
#include <memory>
#include <string>

// Shows the dialog, suggesting `suggestedPath` (folder and name; the extension follows the exporter).
// 0 when the user confirmed (the session then has its destination and exporter), MVExportUserCanceledErr
// when the user canceled. `owner` is the window of the movie exported: when it closes while the dialog is
// up (its document closed by a script), the dialog goes with it, as canceled; a closed owner shows none.
int MVExportSessionShowUI(MVExportSession& session, const std::string& suggestedPath,
    const std::shared_ptr<HXWindow>& owner = nullptr);

// Replaces the dialog (tests and scripted runs); an empty handler brings the real one back.
using MVExportSessionUIHandler
    = std::function<int(MVExportSession& session, const std::string& suggestedPath)>;
void MVExportSessionSetUIHandler(MVExportSessionUIHandler handler);
