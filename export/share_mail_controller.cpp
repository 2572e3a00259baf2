/*
 * Builds the mail-sharing pane and turns the movie's facts plus a size preset into export
 * settings. make creates the controller and builds the view. setMVMovie then gathers MovieFacts,
 * through a replaceable process-wide provider or defaultMovieFacts, and calls update. update
 * reloads the preset plist of the chosen size and decides whether to compress or just flatten. It
 * computes the target size, frame rate and file size, writes them into _settings and refreshes the
 * summary labels. parameters adds the output and attachment paths, the description, the publish
 * step and the script text to that same dictionary, so it relies on update having run first.
 */
#include "export/share_mail_controller.h"

#include "export/job_manager.h"
#include "export/mail_attachments.h"
#include "export/publish_window.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr const char* kInterfaceName = "ShareMail";

// A function-local static, so one provider serves every controller and setMovieFactsProvider
// changes it for all; while it is empty, defaultMovieFacts is used.
ShareMailController::MovieFactsProvider& factsProvider()
{
    static ShareMailController::MovieFactsProvider provider;
    return provider;
}

// Shared in the same way; while empty, update falls back to a "%.1f MB" text.
std::function<std::string(int64_t)>& dataSizeFormatter()
{
    static std::function<std::string(int64_t)> formatter;
    return formatter;
}

bool hasNumber(const HXPropertyList::Dictionary& d, const char* key)
{
    auto found = d.find(key);
    return found != d.end() && found->second.isNumber();
}

// A missing key reads as 0, which the size and rate code below treats as "not set".
double numberFor(const HXPropertyList::Dictionary& d, const char* key)
{
    auto found = d.find(key);
    return found == d.end() ? 0 : found->second.realValue();
}

// A missing key reads as the empty string, so a preset without MVExpType is never "Export".
std::string stringFor(const HXPropertyList::Dictionary& d, const char* key)
{
    auto found = d.find(key);
    return found == d.end() ? std::string() : found->second.stringValue();
}


} // namespace

void ShareMailController::setMovieFactsProvider(MovieFactsProvider provider)
{
    factsProvider() = std::move(provider);
}

void ShareMailController::setDataSizeFormatter(std::function<std::string(int64_t)> formatter)
{
    dataSizeFormatter() = std::move(formatter);
}

ShareMailController::MovieFacts ShareMailController::defaultMovieFacts(const MVMovie& movie)
{
    MovieFacts f;
    auto size = movie.currentSize();
    f.width = size.first;
    f.height = size.second;
    // The estimate is the bytes of the movie-format representation plus the sample data size.
    f.fileSize = int64_t(movie.movieFormatRepresentation().size()) + movie.dataSize();
    f.duration = movie.timeScale() > 0 ? double(movie.durationValue() / movie.timeScale()) : 0;
    // seconds is the exact length used for both rates; a time scale of 0 or less gives 0, which
    // leaves dataRate and frameRate at their defaults.
    double seconds = movie.timeScale() > 0 ? double(movie.durationValue()) / movie.timeScale() : 0;
    // For example, 6,000,000 bytes of data over 12 s give a data rate of 500,000 per second.
    f.dataRate = seconds > 0 ? int64_t(double(movie.dataSize()) / seconds) : 0;
    // Only the first video track that has media counts: 359 samples over 12 s give 29.9, rounded
    // to 30.
    for (const auto& track : movie.tracksOfMediaType(MVFourCC("vide"))) {
        if (track->media() && seconds > 0) {
            f.frameRate = std::round(double(track->media()->sampleCount()) / seconds);
            break;
        }
    }
    f.hasDuration = movie.hasDuration();
    f.hasAudio = movie.hasAudio();
    f.hasVideo = movie.hasVideo();
    f.isInteractive = movie.attributeForKey(MVMovieIsInteractiveAttribute).boolValue();
    f.fileName = movie.fileName();
    return f;
}

// A null bundle falls back to the main bundle, so localized and pathForResource always have a
// bundle to ask.
ShareMailController::ShareMailController(std::shared_ptr<HXBundle> resources)
    : _resources(resources ? std::move(resources) : HXBundle::mainBundle())
{
    // The pop-up sends "settingChanged:" to this controller, and this handler turns that action
    // into a call to settingChanged.
    setActionHandler("settingChanged:", [this](HXObject* s) { settingChanged(s); });
}

std::shared_ptr<ShareMailController> ShareMailController::make(std::shared_ptr<HXBundle> resources)
{
    // buildView calls shared_from_this, which needs the object already owned by a shared_ptr; this
    // is why panes are made here and not by the constructor alone.
    auto pane = std::make_shared<ShareMailController>(std::move(resources));
    pane->buildView();
    return pane;
}

void ShareMailController::registerInterface(std::shared_ptr<HXBundle> resources)
{
    // Each load of the interface makes a fresh pane; an owner that is a ParentingWindowController
    // also takes the pane as its child.
    HXInterfaceLoader::registerInterface(kInterfaceName, [resources](const std::shared_ptr<HXObject>& owner) {
        auto pane = make(resources);
        if (auto parent = std::dynamic_pointer_cast<ParentingWindowController>(owner))
            parent->setChild(pane);
        return std::vector<std::shared_ptr<HXObject>> { pane };
    });
}

std::string ShareMailController::localized(const std::string& key, const std::string& fallback) const
{
    return _resources->localizedStringForKey(key, fallback, "Export");
}

void ShareMailController::buildView()
{
    auto view = std::make_shared<HXView>(HXMakeRect(0, 0, 480, 150));
    auto nameLabel = makeLabel(HXMakeRect(20, 118, 110, 18));
    nameLabel->setStringValue(localized("mvpShareMailName", "Movie name:"));
    _nameTextField = std::make_shared<HXTextField>(HXMakeRect(135, 116, 325, 22));
    auto sizeLabel = makeLabel(HXMakeRect(20, 86, 110, 18));
    sizeLabel->setStringValue(localized("mvpShareMailSize", "Size:"));
    _settingPopUpButton = std::make_shared<HXPopUpButton>(HXMakeRect(135, 82, 325, 26));
    const std::pair<const char*, const char*> presets[] = { { "mvpShareMailSmall", "Small" },
        { "mvpShareMailMedium", "Medium" }, { "mvpShareMailLarge", "Large" } };
    // The tags 1 to 3 select the preset files mail1 to mail3 in update.
    long tag = 1;
    for (const auto& [key, title] : presets) {
        _settingPopUpButton->addItemWithTitle(localized(key, title));
        _settingPopUpButton->lastItem()->setTag(tag++);
    }
    _settingPopUpButton->selectItemAtIndex(0);
    _settingPopUpButton->setTarget(shared_from_this());
    _settingPopUpButton->setAction("settingChanged:");
    _summaryTextField = makeLabel(HXMakeRect(135, 34, 325, 44));
    _estimatedSizeTextField = makeLabel(HXMakeRect(135, 10, 325, 18));
    for (auto v : std::vector<std::shared_ptr<HXView>> { nameLabel, _nameTextField, sizeLabel,
             _settingPopUpButton, _summaryTextField, _estimatedSizeTextField })
        view->addSubview(v);
    setView(view);
}

void ShareMailController::setMVMovie(const std::shared_ptr<MVMovie>& movie)
{
    _movie = movie;
    if (!movie)
        return;
    // A provider that has been set takes precedence over the facts read from the movie itself.
    setMovieFacts(factsProvider() ? factsProvider()(*movie) : defaultMovieFacts(*movie));
}

void ShareMailController::setMovieFacts(const MovieFacts& facts)
{
    _f = facts;
    // The field gets the file name without folder or extension, so "/Movies/Trip.mov" becomes
    // "Trip"; with no file name the localized default name is used.
    _nameTextField->setStringValue(_f.fileName.empty()
            ? localized("mvpShareDefaultName", "My Movie")
            : HXString::stringByDeletingPathExtension(HXString::lastPathComponent(_f.fileName)));
    update();
}

void ShareMailController::settingChanged(HXObject*)
{
    update();
}

std::string ShareMailController::sampleRateText(double hertz)
{
    // Hertz become kilohertz with three decimals, so 44100 gives "44.100".
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", hertz / 1000.0);
    return text;
}

void ShareMailController::update()
{
    // With nothing selected the tag is 0, so the file looked up is "mail0".
    auto item = _settingPopUpButton->itemAtIndex(_settingPopUpButton->indexOfSelectedItem());
    long tag = item ? item->tag() : 0;
    // A preset that is missing is an empty one: the movie is flattened.
    auto preset
        = HXPropertyList::readFromFile(_resources->pathForResource("mail" + std::to_string(tag), "plist"));
    // A missing or non-dictionary preset becomes an empty dictionary, so the movie is flattened.
    _settings = preset && preset->isDictionary() ? preset->dictionaryValue() : HXPropertyList::Dictionary {};

    _cWidth = _f.width;
    _cHeight = _f.height;
    _cFrameRate = _f.frameRate;
    _cFileSize = _f.fileSize;
    _compress = false;
    // Interactive movies and movies without a duration are always flattened, whatever the preset
    // asks.
    bool canCompress = !_f.isInteractive && _f.hasDuration;
    double rate = double(_f.dataRate);
    double videoRate = numberFor(_settings, "MVExpVideoDataRate");
    double audioRate = numberFor(_settings, "MVExpAudioDataRate");
    bool wanted = false;
    // Only an Export preset can ask for compression. With both tracks it needs a cutoff key; video
    // alone compares with 1.4 times the video rate, and audio alone with twice the audio rate, so
    // an audio rate of 16,000 asks for compression above 32,000.
    if (stringFor(_settings, "MVExpType") == "Export") {
        // Above 1.4 times the limit, compared in tenths so that a rate of exactly 1.4 times stays below.
        if (_f.hasAudio && _f.hasVideo)
            wanted = hasNumber(_settings, "MVExpDataRateCutoff")
                && rate * 10 > numberFor(_settings, "MVExpDataRateCutoff") * 14;
        else if (_f.hasVideo)
            wanted = rate * 10 > videoRate * 14;
        else if (_f.hasAudio)
            wanted = rate > audioRate * 2;
    }

    std::string summary;
    if (wanted && canCompress) {
        _compress = true;
        if (_f.hasVideo) {
            double k = 1;
            double W = numberFor(_settings, "MVExpWidth"), H = numberFor(_settings, "MVExpHeight");
            // The aspect ratio is width over height; a zero height counts as ratio 1.
            double a = _f.height > 0 ? _f.width / _f.height : 1;
            // Scaling happens only when the movie exceeds the preset box, and it keeps the aspect
            // ratio: 1920×1080 into 640×480 has a ratio of 1.78, above 1.33, so the width becomes
            // 640 and the height 360.
            if (W > 0 && H > 0 && (_f.width > W || _f.height > H)) {
                if (W / H > a) {
                    _cHeight = H;
                    _cWidth = H * a;
                } else {
                    _cWidth = W;
                    _cHeight = W / a;
                }
                // k is the share of the preset area used: 640×360 over 640×480 gives 0.75, which
                // scales the video rate.
                k = (_cWidth * _cHeight) / (W * H);
            }
            double F = numberFor(_settings, "MVExpFrameRate");
            // The preset rate only lowers the frame rate: a 30 fps movie with F = 15 gets 15 and v
            // = k; a 10 fps movie keeps 10 and v = 0.67 k.
            if (F > 0 && F < _f.frameRate)
                _cFrameRate = F;
            // Without a frame rate in the preset the movie keeps its own, and only the size counts.
            double v = F > 0 ? _cFrameRate / F * k : k;
            // For example, audio 16,000 plus video 100,000 × 0.75 over 60 s gives 5,460,000 bytes.
            _cFileSize = int64_t((audioRate + videoRate * v) * _f.duration);
            // The scaled video rate is written back so the settings carry the rate the estimate
            // assumed.
            _settings["MVExpVideoDataRate"] = videoRate * v;
            summary = HXString::format(
                          localized("mvpShareVideoSummary", "Video: %1$@, %2$d \u00D7 %3$d, %4$d fps"),
                          std::vector<HXPropertyList> { stringFor(_settings, "MVExpVideoCodec"),
                              int64_t(_cWidth), int64_t(_cHeight), int64_t(_cFrameRate) })
                + "\n";
        } else {
            // An audio-only movie is estimated from the preset's audio rate alone.
            _cFileSize = int64_t(audioRate * _f.duration);
        }
        if (_f.hasAudio) {
            // A channel count of 1 reads Mono; any other value, including a missing one (0), reads
            // Stereo.
            std::string channels = int(numberFor(_settings, "MVExpAudioNumChannels")) == 1
                ? localized("mvpSoundMono", "Mono")
                : localized("mvpSoundStereo", "Stereo");
            summary += HXString::format(localized("mvpShareAudioSummary", "Audio: %1$@, %2$@, %3$@ kHz"),
                std::vector<HXPropertyList> { stringFor(_settings, "MVExpAudioCodec"), channels,
                    sampleRateText(numberFor(_settings, "MVExpAudioSampleRate")) });
        }
    } else {
        // The preset's type is overwritten so the job flattens, and the summary is the facts' own
        // format text.
        _settings["MVExpType"] = "Flatten";
        summary = _f.formatString;
    }
    // Written in both cases; when flattening they are the movie's own values.
    _settings["MVExpWidth"] = _cWidth;
    _settings["MVExpHeight"] = _cHeight;
    _settings["MVExpFrameRate"] = _cFrameRate;
    // Without a formatter, 5,460,000 bytes read "5.2 MB" (divided by 1,048,576).
    _estimatedSizeTextField->setStringValue(dataSizeFormatter()
            ? dataSizeFormatter()(_cFileSize)
            : HXString::format("%.1f MB", std::vector<HXPropertyList> { double(_cFileSize) / 1048576.0 }));
    _summaryTextField->setStringValue(summary);
}

HXPropertyList::Dictionary ShareMailController::parameters()
{
    // Each share writes into a folder of its own, so that two shares of the same name never meet and a
    // name cannot reach outside it.
    std::string name
        = HXString::stringByReplacingOccurrencesOfString(_nameTextField->stringValue(), "/", "-");
    // Slashes were replaced above, so "a/b" becomes "a-b"; an empty name, ".", or ".." takes the
    // default name.
    if (name.empty() || name == "." || name == "..")
        name = localized("mvpShareDefaultName", "My Movie");
    // The mail program gets a copy kept in the program's cache folder: it may read it only when the
    // message is sent, and nothing of the job stays in the temporary folder once the job has ended.
    std::string why;
    // The reason for a failure comes back in why; an empty path means no folder was made.
    std::string attachments = MVPMailAttachments::makeFolder(&why);
    // On failure the caller gets only ErrorTitle and ErrorMessage, not the export settings.
    if (attachments.empty())
        return HXPropertyList::Dictionary {
            { "ErrorTitle",
                localized("mvpShareMailNoAttachmentFolder", "The movie cannot be shared by mail") },
            { "ErrorMessage",
                HXString::format(localized("mvpShareMailNoAttachmentFolderMessage",
                                     "A folder for the attachment cannot be made in the cache folder: %@."),
                    std::vector<std::string> { why }) },
        };
    // When no share folder can be made, the output goes to the temporary directory.
    std::string folder = JobManager::makeShareFolder();
    if (folder.empty())
        folder = HXTemporaryDirectory();
    // The exported file and its mail attachment copy share the name, as name.mov in their two
    // folders.
    _settings["MVExpNameOut"] = HXString::stringByAppendingPathComponent(folder, name + ".mov");
    _settings["MVPublishAttachment"] = HXString::stringByAppendingPathComponent(attachments, name + ".mov");
    _settings["description"] = HXString::format(
        localized("mvpShareToMail", "Mail \u201C%@\u201D"), std::vector<std::string> { name });
    _settings["MVPublishStep"] = "PublishZantrelScript";
    _settings["MVExpNameOutTemporary"] = true;
    // The whole script is read as bytes; a missing resource gives an empty script.
    std::ifstream script(_resources->pathForResource("mail", "zantrelscript"), std::ios::binary);
    _settings["PublishZantrelScriptScript"]
        = std::string((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    // A copy of _settings is returned, built from the preset values as they stood after the last
    // update.
    return _settings;
}
