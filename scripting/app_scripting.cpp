#include "scripting/app_scripting.h"

#include "app/application_delegate.h"
#include "app/document_controller.h"
#include "app/favorites_controller.h"
#include "app/recent_documents.h"
#include "core/preferences.h"
#include "document/composition_document.h"
#include "document/movie_document.h"
#include "export/reference_movie_atoms.h"
#include "inspectors/av_controls.h"
#include "inspectors/movie_info.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/scripting_coercion.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/url.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_image_sequence.h"
#include "platform/mvkit/reference_movie_choice.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"
#include "recording/capture_document.h"
#include "recording/capture_window_controller.h"
#include "scripting/movie_doc_scripting.h"
#include "scripting/script_destination.h"
#include "scripting/script_values.h"
#include "scripting/scripting_models.h"

#include <cmath>
#include <iostream>

#ifndef MOVARA_VERSION
#define MOVARA_VERSION "1.0"
#endif

namespace MVPAppScripting {

using App = HXApplication;
using V = HXScriptValue;
using Specifier = HXScriptObjectSpecifier;
using MVPScriptValues::fourCC;

namespace {

struct BooleanPreference {
    const char* key;
    const char* preference;
    bool notify;
};
const BooleanPreference kBooleanPreferences[] = {
    { "useHighQualityVideoSettingWhenAvailable", "GeneralPreferenceHighQualityVideo", false },
    { "showTimecodeFrameNumbers", "GeneralPreferenceShowTimeCodeAbsoluteFrameNumbers", false },
    { "showTimecodeWhenAvailable", "GeneralPreferenceShowTimeCode", true },
    { "showClosedCaptioningWhenAvailable", "GeneralPreferenceShowClosedCaptioning", false },
    { "suspendPlayingMoviesOnUserSwitch", "GeneralPreferencePauseMoviesWhenLoggedOut", true },
    { "showWelcomeMovieAutomatically", "GeneralPreferenceShowReelspotMovieAutomatically", true },
    { "showEqualizer", "GeneralPreferenceShowEqualizer", true },
    { "playSoundInBackground", "GeneralPreferencePlaySoundWhenAppInBackground", true },
    { "playMovieFromBeginningWhenOpened", "GeneralPreferenceAutoPlayMoviesWhenOpened", true },
    { "openMovieInNewPlayer", "GeneralPreferenceOpenMoviesInNewPlayers", true },
    { "onlyFrontMoviePlaysSound", "GeneralPreferencePlaySoundInFrontPlayerOnly", true },
    { "ignoreAutoPresent", "ZantrelScriptPreferenceIgnoreAutoPresent", true },
    { "ignoreAutoPlay", "ZantrelScriptPreferenceIgnoreAutoPlay", true },
};

std::shared_ptr<HXDocumentController> controller()
{
    return HXDocumentController::sharedDocumentController();
}

std::shared_ptr<MVPApplicationDelegate> appDelegate(App& app)
{
    return std::dynamic_pointer_cast<MVPApplicationDelegate>(app.delegate());
}

std::vector<std::shared_ptr<HXDocument>> orderedDocuments()
{
    auto c = controller();
    return c ? c->orderedDocuments() : std::vector<std::shared_ptr<HXDocument>> {};
}

// A script closes a recording window as its close box does, without the question a person gets: a
// window that recorded nothing closes at once; a recording in progress is stopped and its file kept (the
// close box's "Keep"), and the answer comes once the file is finished and the window gone. While the file
// is being finished the window cannot close.
V closeRecording(MVPCaptureDocument& d, HXScriptCommand& command)
{
    auto doc = std::static_pointer_cast<MVPCaptureDocument>(d.shared_from_this());
    auto window = doc->captureWindowController();
    if (window && !window->canCloseDocument()) {
        command.fail(HXScriptFailedError, "The recording is being finished; it can be closed once it is.");
        return {};
    }
    if (!window
        || (window->state() != MVPCaptureStateRecording && window->state() != MVPCaptureStatePaused)) {
        doc->close();
        return {};
    }
    std::weak_ptr<MVPCaptureDocument> weak = doc;
    HXScriptCommand::Resumption resume;
    if (command.canSuspend())
        resume = command.suspendExecution();
    window->stopRecordingAndCloseWithInvocation(
        [weak, resume](bool canClose) {
            if (auto recording = weak.lock(); recording && canClose)
                recording->close();
            if (resume)
                resume(V());
        },
        true);
    return {};
}

const HXScriptClass<MVPCaptureDocument>& recordingClass()
{
    static const HXScriptClass<MVPCaptureDocument> cls = [] {
        HXScriptClass<MVPCaptureDocument> c("recording");
        c.get("name", [](MVPCaptureDocument& d) { return V(d.displayName()); });
        c.get("uniqueID", [](MVPCaptureDocument& d) { return V(int64_t(d.uniqueID())); });
        auto self
            = [](const std::shared_ptr<MVPCaptureDocument>& d) { return V(recordingClass().reference(d)); };
        c.command("start",
            [self](MVPCaptureDocument& d, HXScriptCommand&) { return self(d.handleStartCommand()); });
        c.command("pause",
            [self](MVPCaptureDocument& d, HXScriptCommand&) { return self(d.handlePauseCommand()); });
        // A stop while recording answers when the file is finished, with the movie of the file.
        c.command("stop", [self](MVPCaptureDocument& d, HXScriptCommand& command) {
            auto controller = d.captureWindowController();
            auto state = controller ? controller->state() : MVPCaptureStatePreviewing;
            if (command.canSuspend()
                && (state == MVPCaptureStateRecording || state == MVPCaptureStatePaused)) {
                auto resume = command.suspendExecution();
                d.handleStopCommand([resume](std::shared_ptr<MVPMovieDocument> movie) {
                    resume(movie ? V(MVPMovieDocScripting::reference(movie)) : V());
                });
                return V();
            }
            return self(d.handleStopCommand());
        });
        c.command("close", closeRecording);
        // A recording is named by its identifier, which its movie keeps once the recording is done.
        c.specifier([](MVPCaptureDocument& d) -> std::optional<Specifier> {
            return Specifier::uniqueID("orderedDocuments", HXPropertyList(int64_t(d.uniqueID())));
        });
        return c;
    }();
    return cls;
}

// A composition document: it plays, pauses and rewinds, and is named among the documents by its name.
const HXScriptClass<MVPVitrelCompDocument>& compositionClass()
{
    static const HXScriptClass<MVPVitrelCompDocument> cls = [] {
        HXScriptClass<MVPVitrelCompDocument> c("composition");
        c.get("name", [](MVPVitrelCompDocument& d) { return V(d.displayName()); });
        c.command("play", [](MVPVitrelCompDocument& d, HXScriptCommand&) {
            d.handlePlayCommand();
            return V();
        });
        c.command("pause", [](MVPVitrelCompDocument& d, HXScriptCommand&) {
            d.handlePauseCommand();
            return V();
        });
        c.command("rewind", [](MVPVitrelCompDocument& d, HXScriptCommand&) {
            d.handleRewindCommand();
            return V();
        });
        c.specifier([](MVPVitrelCompDocument& d) -> std::optional<Specifier> {
            return Specifier::name("orderedDocuments", d.displayName());
        });
        return c;
    }();
    return cls;
}

// A movie, recording or composition document as a scripting object (missing for other documents).
V documentValue(const std::shared_ptr<HXDocument>& doc)
{
    if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc))
        return V(MVPMovieDocScripting::reference(movieDoc));
    if (auto rec = std::dynamic_pointer_cast<MVPCaptureDocument>(doc))
        return V(recordingClass().reference(rec));
    if (auto composition = std::dynamic_pointer_cast<MVPVitrelCompDocument>(doc))
        return V(compositionClass().reference(composition));
    return {};
}

// Adds a document to the controller and shows it, as the menus' commands do.
void addAndShow(const std::shared_ptr<HXDocument>& doc)
{
    if (auto c = controller()) {
        auto docs = c->documents();
        if (std::find(docs.begin(), docs.end(), doc) == docs.end())
            c->addDocument(doc);
    }
    doc->makeWindowControllers();
    doc->showWindows();
}

// `whileRecording`: made even while another recording document is open (the new-recording commands
// refuse then; making a recording element does not ask).
V newRecording(App& app, HXScriptCommand& command, int32_t templateType, bool whileRecording = false)
{
    // While a recording document is open (what the delegate's recording flag follows), none is added.
    if (auto d = appDelegate(app); d && d->recording() && !whileRecording)
        return {};
    if (auto ctl = controller(); ctl && !whileRecording)
        for (const auto& doc : ctl->documents())
            if (std::dynamic_pointer_cast<MVPCaptureDocument>(doc))
                return {};
    auto doc = MVPCaptureDocument::initWithTemplateType(templateType);
    if (!doc)
        return {};
    addAndShow(doc);
    // A window that cannot record tells the script why and goes, before its alert would wait for a person.
    if (auto window = doc->captureWindowController())
        if (auto why = window->setupFailure()) {
            doc->close();
            command.fail(HXScriptFailedError, *why);
            return {};
        }
    return V(recordingClass().reference(doc));
}

V forwardToFrontMovie(HXScriptCommand& command)
{
    for (const auto& doc : orderedDocuments())
        if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc)) {
            auto* handler = MVPMovieDocScripting::classDescription().commandHandler(command.name());
            if (handler)
                (*handler)(movieDoc.get(), command);
            return {};
        }
    return {};
}

std::optional<HXURL> urlFromScriptString(const std::string& text)
{
    if (auto url = HXURL::URLWithString(text))
        return url;
    // Text with characters a URL cannot hold as they stand: escape them (after undoing escapes already
    // there).
    std::string plain = HXURL::removingPercentEscapes(text).value_or(text);
    return HXURL::URLWithString(HXURL::addingPercentEscapes(plain, HXURL::EscapeKind::Path));
}

// The frontmost movie document showing `url`, else the frontmost movie document.
std::shared_ptr<MVPMovieDocument> documentOfLocation(const HXURL& url)
{
    std::shared_ptr<MVPMovieDocument> front;
    for (const auto& doc : orderedDocuments())
        if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc)) {
            if (!front)
                front = movieDoc;
            auto movie = movieDoc->movie();
            auto movieURL = movie ? movie->URL() : std::nullopt;
            if (movieURL && movieURL->absoluteString() == url.absoluteString())
                return movieDoc;
        }
    return front;
}

// The locations of one script request, opened together: each is waited for until it is known to play or
// not, and the request is answered once all of them are. A location that fails tells the script why; the
// others go on opening meanwhile (no alert stands in their way).
struct LocationRequest {
    HXScriptCommand::Resumption resume;
    HXScriptCommand* command = nullptr;
    bool answerList = true;
    std::vector<std::string> texts;
    std::vector<std::optional<HXURL>> urls;
    std::vector<std::optional<HXError>> failures;
    std::vector<bool> opened;
    std::vector<bool> settled;
    size_t outstanding = 0;

    void settle(size_t index, bool didOpen, const HXError& error)
    {
        // Each location is counted once, whoever tells of it again.
        if (settled[index])
            return;
        settled[index] = true;
        opened[index] = didOpen;
        if (!didOpen)
            failures[index] = error;
        if (--outstanding == 0)
            answer();
    }

    void answer()
    {
        HXScriptValue::List list;
        std::optional<HXError> first;
        std::string why;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (failures[i]) {
                if (!first)
                    first = failures[i];
                std::string reason = failures[i]->localizedDescription();
                // Several locations: each failure names its own.
                if (texts.size() > 1 && reason.find(texts[i]) == std::string::npos)
                    reason = "\u201c" + texts[i] + "\u201d: " + reason;
                why += (why.empty() ? "" : " ") + reason;
            } else if (opened[i] && urls[i]) {
                if (auto movieDoc = documentOfLocation(*urls[i]))
                    list.emplace_back(MVPMovieDocScripting::reference(movieDoc));
            }
        }
        if (first)
            command->fail(first->code() != 0 ? int(first->code()) : int(HXScriptFailedError), why);
        if (!answerList)
            resume(list.empty() ? V() : list.front());
        else
            resume(V(std::move(list)));
    }
};

// Opens `texts` for a script that may wait: the answer comes once every location plays or is known not to.
void openLocationsForScript(MVPApplicationDelegate& delegate, HXScriptCommand& command,
    std::vector<std::string> texts, bool newPlayer, bool answerList)
{
    auto request = std::make_shared<LocationRequest>();
    request->command = &command; // the resumption keeps the command alive
    request->answerList = answerList;
    request->urls.resize(texts.size());
    request->failures.resize(texts.size());
    request->opened.resize(texts.size(), false);
    request->settled.resize(texts.size(), false);
    request->texts = std::move(texts);
    // One more than the locations, let go after the loop: a location answered at once (a file, a refusal)
    // does not answer the request before the others have started.
    request->outstanding = request->texts.size() + 1;
    request->resume = command.suspendExecution();
    for (size_t i = 0; i < request->texts.size(); ++i) {
        const std::string& text = request->texts[i];
        auto url = urlFromScriptString(text);
        if (!url || url->isEmpty()) {
            request->settle(i, false,
                HXError::withDescription(
                    HXOSStatusErrorDomain, -2102, "\u201c" + text + "\u201d is no location."));
        } else {
            request->urls[i] = *url;
            delegate.openLocation(*url, newPlayer,
                [request, i](bool opened, const HXError& error) { request->settle(i, opened, error); });
        }
        // After the first, every location gets a player of its own.
        newPlayer = true;
    }
    if (--request->outstanding == 0)
        request->answer();
}

V openLocation(App& app, HXScriptCommand& command)
{
    HXScriptValue::List opened;
    auto delegate = appDelegate(app);
    if (!delegate) {
        command.fail(HXScriptFailedError, "The player cannot open locations now.");
        return {};
    }
    std::vector<std::string> texts;
    const V& direct = command.directParameter();
    if (direct.isPropertyList() && direct.propertyList().isString()) {
        texts.push_back(direct.propertyList().stringValue());
    } else if (direct.isList()) {
        for (const auto& item : direct.list())
            if (item.isPropertyList() && item.propertyList().isString())
                texts.push_back(item.propertyList().stringValue());
    }
    bool newPlayer
        = MVPPreferences::preferences().preference("GeneralPreferenceOpenMoviesInNewPlayers").boolValue();
    // Each location is answered once it is known to play: a location whose name says nothing is asked of
    // its server first, and a movie that connects or arrives is waited for; the reasons come as the error
    // for those that do not play, and nobody is asked to dismiss an alert.
    if (!texts.empty() && command.canSuspend()) {
        openLocationsForScript(*delegate, command, std::move(texts), newPlayer, true);
        return {};
    }
    std::optional<HXError> refusal;
    for (const auto& text : texts) {
        auto url = urlFromScriptString(text);
        // Only a location that opened is reported as opened (not whatever document happens to be in front).
        if (url && delegate->createMovieDocumentWithURL(*url, newPlayer)) {
            auto docs = orderedDocuments();
            if (!docs.empty())
                if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(docs.front()))
                    opened.emplace_back(MVPMovieDocScripting::reference(movieDoc));
        } else if (!refusal) {
            refusal = url ? MVPApplicationDelegate::urlRefusal(*url)
                          : HXError::withDescription(
                              HXOSStatusErrorDomain, -2102, "\u201c" + text + "\u201d is no location.");
        }
        newPlayer = true;
    }
    // Nothing opened at all: the script hears why, as it would from an alert.
    if (opened.empty() && refusal) {
        command.fail(int(refusal->code()), refusal->localizedDescription());
        return {};
    }
    return V(std::move(opened));
}

V openImageSequence(App&, HXScriptCommand& command)
{
    auto path = HXScriptCoercionHandler::sharedCoercionHandler().coerce(command.directParameter(), "string");
    if (!path) {
        command.fail(HXScriptParameterError, "The image sequence is named by the path of its first image.");
        return {};
    }
    auto fps = command.realArgument("FramesPerSecond");
    auto spf = command.realArgument("SecondsPerFrame");
    if (command.failed())
        return {};
    auto timing = imageSequenceTiming(fps, spf);
    if (!timing) {
        command.fail(HXScriptParameterError, "A frame rate is a positive number.");
        return {};
    }
    HXError error;
    const std::string firstImage = command.absolutePath(path->propertyList().stringValue());
    auto movie = MVMovieWithImageSequence(firstImage, timing->duration, timing->timeScale, &error);
    // A path with no image there (missing, or another kind of file) opens nothing, and says why.
    if (!movie) {
        std::string why = error.localizedDescription();
        command.fail(error.code() != 0 ? int(error.code()) : int(HXScriptFailedError),
            "No image sequence could be read from \u201c" + firstImage + "\u201d"
                + (why.empty() ? "." : ": " + why));
        return {};
    }
    movie->setEditable(true);
    // The imported pictures are saved nowhere yet: the movie counts as changed, as its document does.
    movie->setChanged(true);
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
    if (!doc) {
        command.fail(HXScriptFailedError, "The image sequence could not be shown.");
        return {};
    }
    addAndShow(doc);
    doc->updateChangeCount(HXChangeDone);
    return V(MVPMovieDocScripting::reference(doc));
}

V saveReferenceMovie(App&, HXScriptCommand& command)
{
    const V& destination = command.argument("Destination");
    auto descriptors = command.argument("UsingDescriptors");
    if (!destination.isPropertyList() || !destination.propertyList().isString()
        || destination.propertyList().stringValue().empty() || !(descriptors.isList())) {
        command.fail(
            HXScriptParameterError, "A reference movie needs a destination and a list of descriptors.");
        return {};
    }
    const std::string path = command.absolutePath(destination.propertyList().stringValue());
    if (!MVPScriptDestination::mayWrite(command, path))
        return {};
    bool isFolder = false;
    bool exists = HXFileManager::defaultManager().fileExistsAtPath(path, &isFolder);
    if (exists && (isFolder || !command.booleanArgument("Replacing").value_or(false))) {
        command.fail(-48, "\u201c" + path + "\u201d exists already.");
        return {};
    }
    if (command.failed())
        return {};
    HXPropertyList::Array* records = nullptr;
    auto tree = MVPRefMovieDictionaryCreateEmpty(&records);
    for (const auto& item : descriptors.list()) {
        if (!item.isPropertyList() || !item.propertyList().isDictionary()) {
            command.fail(HXScriptParameterError, "Each descriptor is a record.");
            return {};
        }
        const auto& record = item.propertyList();
        if (!record["movieurl"].isString())
            continue;
        HXPropertyList::Dictionary attributes { { "URL", record["movieurl"] } };
        if (record["platform"].isString())
            attributes["version"] = record["platform"];
        if (record["datarate"].isNumber())
            attributes["dataRate"] = record["datarate"];
        if (auto descriptor = MVPRefMovieDescriptorDictionaryCreateWithAttributes(attributes))
            records->push_back(std::move(*descriptor));
    }
    auto bytes = MVPMovieAtomDataCreateFromDictionary(*tree);
    HXError error;
    if (!bytes || !HXFileManager::defaultManager().writeToFile(path, bytes->view(), true, &error)) {
        if (bytes && error.code())
            command.fail(int(error.code()), error.localizedDescription());
        else
            command.setScriptErrorNumber(-61);
    }
    return {};
}

void addPreferences(HXScriptClass<App>& c)
{
    for (const auto& p : kBooleanPreferences) {
        std::string preference = p.preference;
        bool notify = p.notify;
        c.getSet(
            p.key,
            [preference](
                App&) { return V(MVPPreferences::preferences().preference(preference).boolValue()); },
            "boolean",
            [preference, notify](App&, const V& v, HXScriptCommand&) {
                MVPPreferences::preferences().setPreference(
                    HXPropertyList(v.propertyList().boolValue()), preference, notify);
            });
    }
    auto avVisible
        = [](App&) { return V(AVControls::hasAVControls() && AVControls::avControls()->isVisible()); };
    auto setAVVisible = [](App&, const V& v, HXScriptCommand&) {
        bool show = v.propertyList().boolValue();
        // Showing makes the panel on first use, as the menu command does; hiding never makes it.
        if (!show && !AVControls::hasAVControls())
            return;
        auto panel = AVControls::avControls();
        if (show && !panel->isVisible())
            panel->toggleAVControlsVisibility();
        else if (!show && panel->isVisible())
            panel->hideAVControls();
    };
    c.getSet("showAdvancedControls", avVisible, "boolean", setAVVisible);
    c.getSet("showAvControlsWindow", avVisible, "boolean", setAVVisible);
    c.getSet(
        "showMovieInfoWindow", [](App&) { return V(MovieInfo::movieInspector()->isVisible()); }, "boolean",
        [](App&, const V& v, HXScriptCommand&) {
            auto inspector = MovieInfo::movieInspector();
            if (inspector->isVisible() != v.propertyList().boolValue())
                inspector->showHidePanel();
        });
    c.getSet(
        "showFavoritesWindow",
        [](App&) { return V(MVPFavoritesController::favoritesController().isVisible()); }, "boolean",
        [](App&, const V& v, HXScriptCommand&) {
            if (v.propertyList().boolValue())
                MVPFavoritesController::favoritesController().showPanel();
            else
                MVPFavoritesController::favoritesController().hidePanel();
        });
    c.get("MovaraVersion", [](App&) { return V(versionNumber(MOVARA_VERSION)); });
    // The speed the media layer chooses a movie's alternates by.
    c.get("MovaraConnectionSpeed", [](App&) {
        return MVPScriptValues::codeValue(connectionSpeedCode(MVReferenceMovieChoice::connectionSpeed()));
    });
    c.getSet(
        "MovaraLanguage", [](App&) { return V("English"); }, "any", [](App&, const V&, HXScriptCommand&) {});
}

void addElements(HXScriptClass<App>& c)
{
    auto movies = [](App&) {
        HXScriptValue::List list;
        for (const auto& doc : orderedDocuments())
            if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc))
                list.emplace_back(MVPMovieDocScripting::reference(movieDoc));
        return list;
    };
    c.elements("movies", movies);
    c.elements("orderedMovies", movies);
    // Movies, recordings and compositions front to back; movies and recordings are also found by
    // identifier (what their own specifiers name), compositions by name.
    c.elements("orderedDocuments", [](App&) {
        HXScriptValue::List list;
        for (const auto& doc : orderedDocuments())
            if (auto value = documentValue(doc); !value.isMissing())
                list.push_back(std::move(value));
        return list;
    });
    c.elementUniqueID("orderedDocuments", [](App&, const HXPropertyList& identifier) -> V {
        auto wanted = HXScriptCoercionHandler::sharedCoercionHandler().coerce(V(identifier), "integer");
        if (!wanted)
            return {};
        for (const auto& doc : orderedDocuments()) {
            std::optional<uint64_t> id;
            if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc))
                id = movieDoc->uniqueID();
            else if (auto rec = std::dynamic_pointer_cast<MVPCaptureDocument>(doc))
                id = rec->uniqueID();
            if (id && int64_t(*id) == wanted->propertyList().integerValue())
                return documentValue(doc);
        }
        return {};
    });
    for (const char* key : { "movies", "orderedMovies" })
        c.elementInsert(key, [](App&, const V& v, std::optional<int64_t>, HXScriptCommand&) {
            if (!v.isObject() || v.object().classDescription() != &MVPMovieDocScripting::classDescription()) {
                std::cerr << "insertInMovies: Attempt to insert something other than a movie." << std::endl;
                return;
            }
            addAndShow(v.object().as<MVPMovieDocument>());
        });
    auto recordings = [](App&) {
        HXScriptValue::List list;
        if (auto ctl = controller())
            for (const auto& doc : ctl->documents())
                if (auto rec = std::dynamic_pointer_cast<MVPCaptureDocument>(doc))
                    list.emplace_back(recordingClass().reference(rec));
        return list;
    };
    c.elements("recordings", recordings);
    c.elements("orderedRecordings", recordings);
    for (const char* key : { "recordings", "orderedRecordings" })
        c.elementInsert(key, [](App& app, const V&, std::optional<int64_t>, HXScriptCommand& command) {
            newRecording(app, command, 1, true);
        });
    c.elements("orderedMovieWindows", [](App&) {
        HXScriptValue::List list;
        for (const auto& doc : orderedDocuments()) {
            std::shared_ptr<HXWindow> window;
            if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc))
                window = movieDoc->movieWindow();
            else if (auto rec = std::dynamic_pointer_cast<MVPCaptureDocument>(doc))
                window = rec->captureWindow();
            if (window)
                list.emplace_back(MVPScriptingModels::windowClassDescription().reference(window));
        }
        return list;
    });
    c.elements("favorites", [](App&) {
        HXScriptValue::List list;
        for (const auto& entry : MVPFavoritesController::favoritesController().favoriteDocuments())
            list.emplace_back(MVPScriptingModels::favorite(entry.dictionaryValue()));
        return list;
    });
    // The text of a location becomes the favorite (no coercion to a class makes one of it).
    c.elementMake(
        "favorites", "", [](App&, const V& v, std::optional<int64_t> index, HXScriptCommand& command) -> V {
            if (index) {
                command.fail(HXScriptParameterError, "A new favorite goes at the end of the favorites.");
                return {};
            }
            // Only a location makes a favorite: anything else is refused, not taken and dropped.
            const std::string text = v.isPropertyList() && v.propertyList().isString()
                ? v.propertyList().stringValue()
                : std::string();
            std::optional<HXURL> url;
            if (!text.empty())
                url = HXURL::URLWithString(text);
            if (!url || url->scheme().empty()
                || (url->isFileURL() ? url->path().empty() : url->host().empty())) {
                command.fail(
                    HXScriptParameterError, "A favorite is made from a location: a file:// or network URL.");
                return {};
            }
            // A file URL refers to its path (the text itself is no path).
            MVDataReference reference = url->isFileURL()
                ? MVDataReference::dataReferenceWithReferenceToFile(url->path())
                : MVDataReference::dataReferenceWithReferenceToURL(*url);
            MVBytes bytes = reference.dataReference();
            HXPropertyList::Dictionary entry { { "name", HXPropertyList(HXString::lastPathComponent(text)) },
                { "dataRef", HXPropertyList(HXData(std::move(bytes))) },
                { "dataRefType", HXPropertyList(HXStringFromFourCharCode(reference.dataReferenceType())) } };
            MVPFavoritesController::favoritesController().noteNewFavoriteDocumentWithAttributes(entry);
            return V(MVPScriptingModels::favorite(entry));
        });
    c.elementRemove("favorites", [](App&, int64_t index, HXScriptCommand&) {
        auto& favorites = MVPFavoritesController::favoritesController();
        auto& list = favorites.favoriteDocuments();
        if (index < 0 || index >= int64_t(list.size()))
            return;
        list.erase(list.begin() + long(index));
        favorites.writeFavorites();
        favorites.reloadFavorites();
    });
    c.elements("recentItems", [](App&) {
        HXScriptValue::List list;
        if (auto ctl = MVPMovieDocumentController::sharedController())
            for (const auto& entry : ctl->recentDocuments())
                list.emplace_back(MVPScriptingModels::recentItem(entry.dictionaryValue()));
        return list;
    });
    c.elementRemove("recentItems", [](App&, int64_t index, HXScriptCommand&) {
        auto ctl = MVPMovieDocumentController::sharedController();
        if (!ctl)
            return;
        auto list = ctl->recentDocuments();
        if (index < 0 || index >= int64_t(list.size()))
            return;
        list.erase(list.begin() + long(index));
        HXUserDefaults::standardUserDefaults().setObject(HXPropertyList(list), MVPRecentDocumentsUserDefault);
        ctl->setRecentDocuments(std::move(list));
        ctl->rebuildRecentDocumentsMenu();
    });
    c.elements("displays", [](App&) {
        HXScriptValue::List list;
        for (const auto& screen : HXScreen::screens())
            list.emplace_back(MVPScriptingModels::display(screen));
        return list;
    });
    c.elements("chapters", [](App&) { return HXScriptValue::List {}; });
    c.elementRemove("chapters", [](App&, int64_t, HXScriptCommand&) {});
}

// The documents with changes a quit would ask about, front to back.
std::vector<std::shared_ptr<HXDocument>> editedDocuments()
{
    std::vector<std::shared_ptr<HXDocument>> edited;
    for (const auto& doc : orderedDocuments())
        if (!doc->isClosed() && doc->isDocumentEdited())
            edited.push_back(doc);
    return edited;
}

// Quits as the Quit menu command does, once the script has its answer. Saving yes saves every movie with
// changes first (one that cannot be saved stops the quit, and the script hears why); Saving no lets their
// changes go. Either answers the questions a quit under way shows for them. Otherwise, as for what is not
// a movie, the person is asked about each document with changes, as at their own quit, and the script
// hears at once that the program waits for their answer (a script is no one to answer for them).
V quit(App&, HXScriptCommand& command)
{
    auto saving = command.codeArgument("Saving");
    if (command.failed())
        return {};
    const bool yes = saving && *saving == fourCC("yes ");
    const bool no = saving && *saving == fourCC("no  ");
    std::vector<std::weak_ptr<MVPMovieDocument>> answered;
    if (yes || no)
        for (const auto& doc : editedDocuments())
            if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc)) {
                if (yes) {
                    MVPMovieDocScripting::saveForScript(*movieDoc, command);
                    if (command.failed())
                        return {};
                }
                answered.push_back(movieDoc);
            }
    auto waiting = editedDocuments();
    if (no)
        std::erase_if(
            waiting, [](const auto& doc) { return bool(std::dynamic_pointer_cast<MVPMovieDocument>(doc)); });
    // The program goes on (or ends) once the script has its answer: first the movies whose changes go are
    // closed (but those asked about now, so that a quit under way does not ask about them next), then
    // the questions up are answered (saved or not to be saved), then the quit goes on.
    HXRunLoop::main().perform(
        [answered, no] {
            for (const auto& weak : answered)
                if (auto doc = weak.lock(); no && doc && !doc->isAskingWhetherToClose())
                    doc->close();
            for (const auto& weak : answered)
                if (auto doc = weak.lock())
                    doc->answerCloseQuestion(HXDocument::CloseAnswer::DontSave);
            HXApp().terminate();
        },
        0, { HXDefaultRunLoopMode });
    if (waiting.empty())
        return {};
    std::string names;
    for (size_t i = 0; i < waiting.size(); ++i)
        names += (i == 0                           ? ""
                         : i + 1 == waiting.size() ? " and "
                                                   : ", ")
            + ("\u201c" + waiting[i]->displayName() + "\u201d");
    command.fail(HXScriptNoUserInteractionError,
        "The player has not quit: " + names
            + (waiting.size() == 1 ? " has unsaved changes; its window asks whether to save them."
                                   : " have unsaved changes; their windows ask whether to save them."));
    return {};
}

void addCommands(HXScriptClass<App>& c)
{
    c.command("newMovieRecording",
        [](App& app, HXScriptCommand& command) { return newRecording(app, command, 1); });
    c.command("newAudioRecording",
        [](App& app, HXScriptCommand& command) { return newRecording(app, command, 0); });
    c.command("selectAll", [](App&, HXScriptCommand& command) { return forwardToFrontMovie(command); });
    c.command("select", [](App&, HXScriptCommand& command) { return forwardToFrontMovie(command); });
    c.command("openLocation", openLocation);
    c.command("openImageSequence", openImageSequence);
    c.command("saveReferenceMovie", saveReferenceMovie);
    c.command("quit", quit);
    // Files to open, as a second start of the program hands them over.
    c.command("open", [](App& app, HXScriptCommand& command) -> V {
        auto delegate = appDelegate(app);
        auto items
            = HXScriptCoercionHandler::sharedCoercionHandler().coerce(command.directParameter(), "list");
        std::vector<std::string> paths;
        if (items)
            for (const auto& item : items->list())
                if (item.isPropertyList() && item.propertyList().isString()
                    && !item.propertyList().stringValue().empty())
                    paths.push_back(command.absolutePath(item.propertyList().stringValue()));
        if (!delegate || paths.empty()) {
            command.fail(HXScriptParameterError, "Open takes the paths of files.");
            return {};
        }
        const bool newPlayer
            = MVPPreferences::preferences().preference("GeneralPreferenceOpenMoviesInNewPlayers").boolValue();
        // A modal panel (Open, a question) is up: the movies open once it is answered, as those a second
        // start hands over do, and not over the panel, which would hide it and leave the program seeming
        // frozen. The script has its answer now.
        if (app.modalWindow()) {
            std::weak_ptr<MVPApplicationDelegate> weak = delegate;
            HXRunLoop::main().perform(
                [weak, paths, newPlayer] {
                    if (auto d = weak.lock())
                        d->openItems(paths, newPlayer);
                },
                0, { HXDefaultRunLoopMode });
            return {};
        }
        delegate->openItems(paths, newPlayer);
        return {};
    });
    c.commandArguments({
        { "select", { "At", "To" } },
        { "openImageSequence", { "FramesPerSecond", "SecondsPerFrame" } },
        { "saveReferenceMovie", { "Destination", "UsingDescriptors", "Replacing" } },
        { "quit", { "Saving" } },
    });
}

} // namespace

uint32_t connectionSpeedCode(int64_t bitsPerSecond)
{
    struct Entry {
        int64_t speed;
        const char code[5];
    };
    static const Entry table[] = { { 1400, "144 " }, { 2800, "288 " }, { 5600, "56K " }, { 11200, "112K" },
        { 25600, "DSL1" }, { 38400, "DSL2" }, { 51200, "DSL3" }, { 76800, "DSL4" }, { 100000, "Cabl" },
        { 150000, "T1  " }, { 2147483647, "LAN " } };
    for (const auto& e : table)
        if (e.speed == bitsPerSecond)
            return fourCC(e.code);
    return fourCC("288 ");
}

double versionNumber(const std::string& version)
{
    // The major number and the first minor one: "7.6.2" reads as 7.6.
    size_t end = 0;
    bool point = false;
    while (end < version.size() && (std::isdigit(uint8_t(version[end])) || (version[end] == '.' && !point))) {
        point |= version[end] == '.';
        ++end;
    }
    try {
        return end ? std::stod(version.substr(0, end)) : 0.0;
    } catch (...) {
        return 0.0;
    }
}

std::optional<FrameTiming> imageSequenceTiming(std::optional<double> fps, std::optional<double> spf)
{
    if (fps) {
        if (!std::isfinite(*fps) || *fps <= 0 || *fps > 1e6)
            return std::nullopt;
        double fixed = *fps * 65536.0;
        bool fractional = fixed >= 2147483648.0 || (int64_t(fixed) & 0xFFFF) != 0;
        // A whole rate above 600 frames a second has no whole duration at 600: it is timed like a fraction.
        if (fractional || *fps > 600)
            return FrameTiming { 100, int32_t(*fps * 100) };
        return FrameTiming { int64_t(600 / *fps), 600 };
    }
    if (spf) {
        if (!std::isfinite(*spf) || *spf <= 0 || *spf > 1e6)
            return std::nullopt;
        // Whole seconds; a frame shorter than a second keeps its length in 600ths.
        int64_t seconds = int64_t(*spf);
        return FrameTiming { seconds >= 1 ? seconds * 600 : std::max<int64_t>(1, int64_t(*spf * 600)), 600 };
    }
    return FrameTiming { 40, 600 };
}

const HXScriptClass<HXApplication>& classDescription()
{
    static const HXScriptClass<App> cls = [] {
        HXScriptClass<App> c("application");
        addPreferences(c);
        addElements(c);
        addCommands(c);
        return c;
    }();
    return cls;
}

bool openLocations(
    HXScriptCommand& command, std::vector<std::string> locations, bool newPlayer, bool answerList)
{
    auto app = HXApplication::sharedApplication();
    auto delegate = app ? appDelegate(*app) : nullptr;
    if (!delegate || locations.empty() || !command.canSuspend())
        return false;
    openLocationsForScript(*delegate, command, std::move(locations), newPlayer, answerList);
    return true;
}

HXScriptReference root()
{
    return classDescription().reference(HXApplication::sharedApplication());
}

} // namespace MVPAppScripting
