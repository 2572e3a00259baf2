/*
 * Computes size, rate, sample and frame figures for a track and its media, formats them through
 * the movie helpers, and copies a track into a new self-contained movie file.
 */
#include "document/track_additions.h"

#include "document/movie_additions.h"
#include "platform/basekit/error.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_writer.h"

#include <cerrno>
#include <cmath>

namespace MVPTrackAdditions {

// What the track shows as it is edited now: the samples its edits play, over their time.
uint64_t dataSize(const MVTrack& track)
{
    return uint64_t(track.dataSize());
}

int64_t dataRate(const MVTrack& track)
{
    // Bytes per second, found as size times time scale over duration. Example: 1,000,000 bytes,
    // time scale 600 and duration 6000 give 100,000. A zero or negative duration or scale gives 0.
    const int64_t duration = track.duration();
    if (duration <= 0 || track.timeScale() <= 0)
        return 0;
    return int64_t(double(track.dataSize()) * track.timeScale() / double(duration));
}

std::string dataSizeString(const MVTrack& track)
{
    return MVPMovieAdditions::dataSizeStringForSize(double(dataSize(track)));
}

std::string dataRateString(const MVTrack& track)
{
    return MVPMovieAdditions::dataRateStringForRate(dataRate(track));
}

int64_t sampleCount(const MVTrack& track)
{
    return track.media() ? track.media()->sampleCount() : 0;
}

double framesPerSecond(const MVTrack& track)
{
    const auto& media = track.media();
    // Samples per second of the media, rounded to a whole number: 250 samples at time scale 1000
    // over 10010 units is 24.975, which becomes 25.
    if (!media || media->duration() <= 0 || media->timeScale() <= 0)
        return 0;
    return double(
        std::llround(double(media->sampleCount()) * media->timeScale() / double(media->duration())));
}

bool convertToDataRef(
    const std::shared_ptr<MVTrack>& track, const MVDataReference& dataRef, HXError* outError)
{
    auto fail = [outError](int64_t code, const std::string& text) {
        if (outError)
            *outError = HXError::withDescription(HXPOSIXErrorDomain, code, text);
        return false;
    };
    auto source = track ? track->movie() : nullptr;
    if (!source || !track->media())
        return fail(EINVAL, "The track belongs to no movie.");
    std::string path = dataRef.referenceFilePath();
    if (dataRef.kind() != MVDataReference::Kind::File || path.empty())
        return fail(EINVAL, "Only a file can receive the track.");
    // The new movie takes the source's time scale so the track's times keep their meaning; then
    // the track is inserted and written self-contained to the file path.
    auto movie = MVMovie::movie();
    movie->setTimeScale(source->timeScale());
    movie->insertTrack(track);
    return mvmodel::writeMovie(*movie, path, mvmodel::SaveMode::SelfContained, outError);
}

HXPropertyList valueForUndefinedKey(const MVTrack&, const std::string& key)
{
    HXLog("MVPTrackAdditions: Undefined Key: " + key);
    return {};
}

} // namespace MVPTrackAdditions
