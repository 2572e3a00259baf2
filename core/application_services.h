#pragma once
// What the layers below the application shell ask of the application delegate: opening a movie in a player
// (a link followed in a movie, a data reference a pane opens), whether the professional applications are
// installed and whether the sound controls show. The delegate (MVPApplicationDelegate, app/) implements it;
// the layers below reach it through the shared application's delegate, so that they need nothing of the
// shell.
#include "platform/basekit/url.h"
#include "platform/mvkit/data_reference.h"

#include <memory>

class MVPApplicationServices {
public:
    virtual ~MVPApplicationServices() = default;

    virtual bool createMovieDocumentWithURL(const HXURL& url, bool openInNewPlayer) = 0;
    virtual bool createMovieDocumentWithURL(const HXURL& url, bool openInNewPlayer, bool isReelspot) = 0;
    virtual bool createMovieDocumentWithDataRef(const MVDataReference& dataRef, bool openInNewPlayer) = 0;
    virtual bool proAppsAreInstalled() = 0;
    // Whether the sound controls (the audio/video panel) show; the player's View menu shows or hides them
    // by sending "showAVControls:" along the responder chain.
    virtual bool soundControlsVisible() { return false; }

    // The shared application's delegate when it offers these services; null without an application or
    // with a delegate of another kind (as in most tests).
    static std::shared_ptr<MVPApplicationServices> shared();
};
