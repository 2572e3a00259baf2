/*
 * Supplies a track's samples and their bytes to playback. The constructor copies the edits, sample
 * table, descriptions and data references out of the track, so later calls do not go back to it.
 * Samples whose reference is in memory are read from blocks copied at construction. Samples in
 * files are read from the preloaded cache first, then the kept cache, then the file itself. Open
 * files are shared under a mutex and stay open until destruction. The first read failure is
 * recorded for readFailure, except failures on files that have a network data cache.
 */
#include "platform/mvkit/playback/media_sample_source.h"

#include "platform/mvkit/playback/decoder_configuration.h"
#include "platform/mvkit/playback/sample_data_reading.h"
#include "platform/mvkit/streaming/network_data_cache.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Edits of zero duration are dropped. Each edit keeps its duration in movie time units, its start
// in media time and its rate.
MVMediaSampleSource::MVMediaSampleSource(const MVTrack& track)
{
    const auto& media = track.media();
    _movieScale = track.timeScale();
    for (const auto& e : track.edits())
        if (e.duration > 0)
            _edits.push_back({ uint64_t(e.duration), e.mediaTime, e.mediaRate });
    // A media time of −1 marks an empty edit. The duration of 0 lets this single edit stand for
    // any length of track.
    if (_edits.empty())
        _edits.push_back({ 0, -1, 0x10000 }); // a track without edits shows nothing
    if (!media)
        return;
    _mediaType = media->mediaType();
    _mediaScale = media->timeScale();
    _samples = media->samples();
    _times.reserve(_samples.size());
    for (int64_t i = 0; i < media->sampleCount(); ++i)
        _times.push_back(media->sampleTime(i));
    _descriptions = media->sampleDescriptions();
    // Description indices are 1-based, so _references[i - 1] belongs to description i. A missing
    // reference still takes its slot as an empty MVDataReference so that the indices stay aligned.
    for (uint32_t i = 1; i <= _descriptions.size(); ++i) {
        const MVDataReference* ref = media->dataReferenceForDescription(i);
        _references.push_back(ref ? *ref : MVDataReference());
        // Each memory block is copied once, keyed by its address, even when several descriptions
        // share it.
        if (ref && ref->kind() == MVDataReference::Kind::Memory && ref->data()
            && !_memory.count(ref->data().get()))
            _memory[ref->data().get()] = *ref->data(); // the block may grow on the main thread
    }
    // With this hint, bytes read from files are kept in the media's own cache and are also looked
    // up there.
    if (track.neverPurgeHint())
        _kept = media->keptSampleData();
    preload(track);
}

MVMediaSampleSource::~MVMediaSampleSource()
{
    for (auto& [path, file] : _files)
        ::close(file.fd);
}

void MVMediaSampleSource::preload(const MVTrack& track)
{
    const auto settings = track.loadSettings();
    // Preloading happens if it is always asked for, or if it is asked for only when enabled and
    // the track is enabled.
    const bool wanted = (settings.preloadFlags & MVTrackPreloadAlways)
        || ((settings.preloadFlags & MVTrackPreloadOnlyIfEnabled) && track.isEnabled());
    if (!wanted || _samples.empty())
        return;
    // The samples of the range: the whole track for a start of −1, else those its edits show there.
    int64_t first = 0, last = int64_t(_samples.size()) - 1;
    if (settings.preloadTime >= 0) {
        const int64_t end = settings.preloadDuration > 0 ? int64_t(settings.preloadTime) + settings.preloadDuration
                                                         : track.duration();
        const int64_t mediaStart = track.trackTimeToMediaTime(settings.preloadTime);
        // The range ends at its last unit, end − 1. It is never taken before the start, so a range
        // of one unit or less still covers the sample at the start.
        const int64_t mediaEnd = track.trackTimeToMediaTime(std::max<int64_t>(settings.preloadTime, end - 1));
        auto covered = mediaStart >= 0 && mediaEnd >= mediaStart
            ? track.media()->samplesCovering(mediaStart, mediaEnd - mediaStart + 1)
            : std::nullopt;
        if (!covered)
            return;
        first = covered->first;
        last = covered->second;
    }
    // Runs of samples lying one after the other in one file.
    struct Run {
        const MVDataReference* ref = nullptr;
        uint64_t offset = 0, size = 0;
    };
    std::vector<Run> runs;
    uint64_t total = 0;
    for (int64_t i = first; i <= last; ++i) {
        const auto& s = _samples[size_t(i)];
        if (s.descriptionIndex < 1 || s.descriptionIndex > _references.size())
            continue;
        const auto& ref = _references[s.descriptionIndex - 1];
        if (ref.kind() == MVDataReference::Kind::Memory)
            continue;
        if (ref.referenceFilePath().empty())
            continue;
        total += s.size;
        // The total counts every file sample accepted so far. Once it passes the limit, nothing at
        // all is preloaded.
        if (total > kPreloadLimit)
            return; // too much to hold: play from the file as usual
        // Runs are merged only when a sample shares the reference object and starts where the run
        // ends. For example, a run at offset 100 of size 50 takes a sample at 150 of size 20 and
        // becomes 70 bytes long.
        if (!runs.empty() && runs.back().ref == &ref && runs.back().offset + runs.back().size == s.dataOffset)
            runs.back().size += s.size;
        else
            runs.push_back({ &ref, s.dataOffset, s.size });
    }
    // When a kept cache exists, preloading fills it, so _preloaded and _kept are the same cache.
    auto cache = _kept ? _kept : std::make_shared<MVSampleDataCache>(kPreloadLimit);
    for (const auto& run : runs) {
        OpenFile file;
        // On any failure _preloaded stays unset. Runs already stored in a kept cache stay there.
        if (!openFile(*run.ref, file, nullptr))
            return;
        if (cache->holds(file.key, run.offset, run.size))
            continue;
        MVBytes bytes;
        if (!MVReadSampleBytes(file.fd, run.offset, run.size, bytes, run.ref->referenceFilePath(), nullptr)
            || !cache->keep(file.key, run.offset, std::move(bytes)))
            return;
    }
    _preloaded = std::move(cache);
}

bool MVMediaSampleSource::openFile(const MVDataReference& ref, OpenFile& out, HXError* outError)
{
    const std::string path = ref.referenceFilePath();
    const MVHeldFile* held = ref.heldFile().get();
    std::lock_guard lock(_filesMutex);
    // Files are keyed by path and held file together, so the same path reached through different
    // held files opens separately.
    if (auto it = _files.find({ path, held }); it != _files.end()) {
        out = it->second;
        return true;
    }
    // A held file's descriptor is duplicated rather than reused, so the close in the destructor
    // leaves the held one open.
    int fd = held ? ::fcntl(held->descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (!held)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (outError)
            *outError = HXError::posix(errno, path);
        return false;
    }
    out = { fd, MVSampleDataCache::fileKey(path, fd) };
    _files[{ path, held }] = out;
    return true;
}

bool MVMediaSampleSource::noteReadFailure(const HXError& error)
{
    std::lock_guard lock(_failureMutex);
    // Only the first failure is kept; later ones are dropped until something resets it to the
    // empty error.
    if (_readFailure == HXError())
        _readFailure = error;
    // This always returns false, so callers can return its result directly.
    return false;
}

HXError MVMediaSampleSource::readFailure() const
{
    std::lock_guard lock(_failureMutex);
    return _readFailure;
}

MVSourceSample MVMediaSampleSource::sample(int64_t index) const
{
    // The index must lie within the sample table; it is not checked here.
    const auto& s = _samples[size_t(index)];
    return { _times[size_t(index)], s.duration, s.compositionOffset, s.descriptionIndex, s.sync, s.dataOffset,
        s.size };
}

std::optional<MVSampleDescription> MVMediaSampleSource::sampleDescription(uint32_t index) const
{
    if (index < 1 || index > _descriptions.size())
        return std::nullopt;
    return _descriptions[index - 1];
}

bool MVMediaSampleSource::readData(
    uint32_t descriptionIndex, uint64_t offset, uint32_t size, MVBytes& outBytes, HXError* outError)
{
    auto fail = [&](int64_t code, const std::string& text) {
        if (outError)
            *outError = HXError::withDescription(HXOSStatusErrorDomain, code, text);
        return false;
    };
    if (descriptionIndex < 1 || descriptionIndex > _references.size())
        return fail(MVStatusInvalidSample, "A sample has no sample description.");
    const MVDataReference& ref = _references[descriptionIndex - 1];
    if (ref.kind() == MVDataReference::Kind::Memory) {
        auto it = _memory.find(ref.data().get());
        // The size is compared against what remains after the offset, so offset + size cannot
        // overflow. For example, with 100 bytes, offset 90 and size 20 fail because 20 > 10.
        if (it == _memory.end() || offset > it->second.size() || size > it->second.size() - offset)
            return fail(MVStatusInvalidSample, "A sample lies outside its data.");
        outBytes.assign(
            it->second.begin() + ptrdiff_t(offset), it->second.begin() + ptrdiff_t(offset + size));
        return true;
    }
    const std::string path = ref.referenceFilePath();
    if (path.empty())
        return fail(MVStatusBadDataReference, "The file holding the media data cannot be found.");
    HXError error;
    OpenFile file;
    if (!openFile(ref, file, &error)) {
        if (outError)
            *outError = error;
        return noteReadFailure(error);
    }
    if (_preloaded && _preloaded->read(file.key, offset, size, outBytes))
        return true;
    if (_kept && _kept->read(file.key, offset, size, outBytes))
        return true;
    if (!MVReadSampleBytes(file.fd, offset, size, outBytes, path, &error)) {
        if (outError)
            *outError = error;
        // Bytes of a movie still arriving are not there yet: that is waiting, not a failure.
        return MVNetworkDataCache::cacheForPath(path) ? false : noteReadFailure(error);
    }
    // Bytes read from the file are added to the kept cache, so a later read of the same range is
    // served from memory.
    if (_kept)
        _kept->keep(file.key, offset, outBytes);
    return true;
}
