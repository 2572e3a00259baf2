/*
 * Unrolls a stored sample table into one record per sample, with a parallel vector of start times
 * that rebuildTimes recomputes after any change to sample count or durations. Both vectors sit
 * behind shared pointers that snapshots (state, clone) also hold, so mutableSamples and
 * rebuildTimes make new vectors before writing while another holder exists, and a restored
 * snapshot keeps its own tables. A sample finds its bytes by its description index, and the
 * description names a data reference; sampleBytes follows that chain to a memory block or a file.
 * Edits add descriptions and references through indexForDescription, which reuses equal ones.
 * Bytes the program makes are appended to a memory block that only grows.
 */
#include "platform/mvkit/media.h"

#include "platform/mvkit/playback/decoder_configuration.h"
#include "platform/mvkit/playback/sample_data_cache.h"
#include "platform/mvkit/playback/sample_data_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

namespace {

// Builds the error used for bad arguments, in the OSStatus domain with the code shown.
HXError paramError(const std::string& text)
{
    return HXError::withDescription(HXOSStatusErrorDomain, -50, text);
}

} // namespace

// The header is big-endian: a four-byte size, the format, the reserved bytes and a two-byte data
// reference index, then the data. The size field is 16 plus the data length, so 20 data bytes give
// a size field of 36.
MVBytes MVSampleDescriptionBytes(const MVSampleDescription& d)
{
    MVBytes out;
    uint32_t size = uint32_t(16 + d.data.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(size >> (8 * i)));
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(d.format >> (8 * i)));
    out.insert(out.end(), d.reserved.begin(), d.reserved.end());
    out.push_back(uint8_t(d.dataReferenceIndex >> 8));
    out.push_back(uint8_t(d.dataReferenceIndex));
    out.insert(out.end(), d.data.begin(), d.data.end());
    return out;
}

// Reads the layout MVSampleDescriptionBytes writes. The size field must be at least 16 and no more
// than the bytes given. Bytes past it are dropped, so 24 bytes whose size field says 20 give 4
// bytes of data.
std::optional<MVSampleDescription> MVSampleDescriptionFromBytes(const MVBytes& b)
{
    if (b.size() < 16)
        return std::nullopt;
    uint32_t size = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    if (size < 16 || size > b.size())
        return std::nullopt;
    MVSampleDescription d;
    d.format = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
    std::copy(b.begin() + 8, b.begin() + 14, d.reserved.begin());
    d.dataReferenceIndex = uint16_t((b[14] << 8) | b[15]);
    d.data.assign(b.begin() + 16, b.begin() + size);
    return d;
}

// A time scale of zero or less falls back to 600. The media information header is chosen by media
// type, and every type other than video and sound gets the generic one.
std::shared_ptr<MVMedia> MVMedia::media(uint32_t mediaType, int32_t timeScale)
{
    auto m = std::shared_ptr<MVMedia>(new MVMedia());
    m->_mediaType = mediaType;
    m->_timeScale = timeScale > 0 ? timeScale : 600;
    m->_stored.header.timeScale = uint32_t(m->_timeScale);
    m->_stored.handler.componentType = MVFourCC("mhlr");
    m->_stored.handler.componentSubtype = mediaType;
    m->_stored.information.dataHandler = MVHandler { 0, 0, MVFourCC("dhlr"), MVFourCC("alis"), 0, 0, 0, {} };
    if (mediaType == MVFourCC("vide"))
        m->_stored.information.header
            = { MVFourCC("vmhd"), { 0, 0, 0, 1, 0, 0x40, 0x80, 0, 0x80, 0, 0x80, 0 } };
    else if (mediaType == MVFourCC("soun"))
        m->_stored.information.header = { MVFourCC("smhd"), { 0, 0, 0, 0, 0, 0, 0, 0 } };
    else
        m->_stored.information.header = { MVFourCC("gmhd"), {} };
    return m;
}

std::shared_ptr<MVMedia> MVMedia::mediaWithDescription(
    const MVMediaDescription& d, const std::string& movieFilePath)
{
    auto m = std::shared_ptr<MVMedia>(new MVMedia());
    m->_stored = d;
    m->_mediaType = d.handler.componentSubtype;
    m->_timeScale
        = d.header.timeScale > 0 && d.header.timeScale <= INT32_MAX ? int32_t(d.header.timeScale) : 600;
    m->_language = d.header.language;
    m->_quality = int16_t(d.header.quality);
    const auto& t = d.information.sampleTable;
    m->_descriptions = t.sampleDescriptions;
    // Entries stay in stored order because each description's 1-based data reference index selects
    // from this list.
    for (auto& e : d.information.dataInformation.entries) {
        if (e.flags & MVDataReferenceSelfReferenceFlag)
            // A header without its file (a format representation) has no place for its own samples.
            m->_dataReferences.push_back(movieFilePath.empty()
                    ? MVDataReference()
                    : MVDataReference::dataReferenceWithReferenceToFile(movieFilePath));
        else
            m->_dataReferences.push_back(
                MVDataReference::dataReferenceWithReference(e.data, e.type, movieFilePath));
    }
    // Expand the run-length tables. A table that runs short leaves the samples it cannot place out; a
    // damaged one that claims more samples than a media may have is cut there (movies refuse such
    // files before they get here, see expandedSampleCount).
    uint64_t count = std::min(expandedSampleCount(t), maximumSampleCount);
    std::vector<MVSampleRecord> samples;
    samples.reserve(size_t(count));
    size_t stscIndex = 0;
    uint64_t sample = 0;
    // firstChunk is 1-based, hence the comparison with chunk + 1. With runs {first chunk 1, 3
    // samples} and {first chunk 3, 1 sample} and four chunk offsets, chunks 1 and 2 hold three
    // samples each and chunks 3 and 4 one each, eight in all.
    for (size_t chunk = 0; chunk < t.chunkOffsets.size() && sample < count; ++chunk) {
        while (
            stscIndex + 1 < t.sampleToChunk.size() && t.sampleToChunk[stscIndex + 1].firstChunk <= chunk + 1)
            ++stscIndex;
        if (t.sampleToChunk.empty())
            break;
        const auto& run = t.sampleToChunk[stscIndex];
        // Samples in a chunk lie back to back: each one starts where the one before it ended.
        uint64_t offset = t.chunkOffsets[chunk];
        for (uint32_t i = 0; i < run.samplesPerChunk && sample < count; ++i, ++sample) {
            MVSampleRecord r;
            r.dataOffset = offset;
            r.size = t.sampleSizes.empty() ? t.constantSampleSize : t.sampleSizes[size_t(sample)];
            r.descriptionIndex = run.sampleDescriptionIndex;
            offset += r.size;
            samples.push_back(r);
        }
    }
    // Time-to-sample runs fill durations in order. Samples past the last run keep a duration of
    // zero.
    size_t i = 0;
    for (auto& run : t.timeToSample)
        for (uint32_t k = 0; k < run.sampleCount && i < samples.size(); ++k)
            samples[i++].duration = run.sampleDuration;
    // Samples that no composition run reaches keep an offset of zero.
    i = 0;
    for (auto& run : t.compositionOffsets)
        for (uint32_t k = 0; k < run.sampleCount && i < samples.size(); ++k)
            samples[i++].compositionOffset = run.offset;
    // With a sync table, only the listed samples, numbered from 1, are sync, and numbers out of
    // range are skipped. Without one, every sample keeps its default flag, true.
    if (t.hasSyncSamples) {
        for (auto& s : samples)
            s.sync = false;
        for (auto n : t.syncSamples)
            if (n >= 1 && n <= samples.size())
                samples[n - 1].sync = true;
    }
    m->_samples = std::make_shared<std::vector<MVSampleRecord>>(std::move(samples));
    m->rebuildTimes();
    // The model writes its own sample tables; keep only what it does not rebuild.
    auto& kept = m->_stored.information.sampleTable;
    kept = MVSampleTable {};
    kept.sampleDescriptionVersion = t.sampleDescriptionVersion;
    kept.sampleDependencyFlags = std::nullopt;
    kept.unknownChildren.clear();
    // The references now live in _dataReferences, built above.
    m->_stored.information.dataInformation.entries.clear();
    return m;
}

// Adds up chunk capacity run by run and stops once it reaches the claimed count. With no
// sample-to-chunk entries nothing is placeable and the answer is zero. The claimed count is the
// sizes table's length, or the stored sample count when all samples share the constant size.
uint64_t MVMedia::expandedSampleCount(const MVSampleTable& t)
{
    uint64_t count = t.sampleSizes.empty() ? t.sampleCount : t.sampleSizes.size();
    // Only as many as the chunks can hold.
    uint64_t placeable = 0;
    size_t stscIndex = 0;
    for (size_t chunk = 0; chunk < t.chunkOffsets.size() && !t.sampleToChunk.empty() && placeable < count;
         ++chunk) {
        while (
            stscIndex + 1 < t.sampleToChunk.size() && t.sampleToChunk[stscIndex + 1].firstChunk <= chunk + 1)
            ++stscIndex;
        placeable += t.sampleToChunk[stscIndex].samplesPerChunk;
    }
    return std::min(count, placeable);
}

// The copy shares the sample and time vectors with this media. Because two holders now exist, the
// first write on either side makes a new vector (see mutableSamples and rebuildTimes). Edit
// sessions do not carry over.
std::shared_ptr<MVMedia> MVMedia::clone() const
{
    auto m = std::shared_ptr<MVMedia>(new MVMedia(*this));
    m->_editSessions = 0;
    return m;
}

std::shared_ptr<MVSampleDataCache> MVMedia::keptSampleData() const
{
    // A media keeps at most this much of its data in memory.
    constexpr uint64_t kKeptLimit = uint64_t(64) << 20;
    if (!_keptSampleData)
        _keptSampleData = std::make_shared<MVSampleDataCache>(kKeptLimit);
    return _keptSampleData;
}

// Does nothing when the media already has samples or the scale is not positive.
void MVMedia::setTimeScale(int32_t scale)
{
    if (_samples->empty() && scale > 0) {
        _timeScale = scale;
        _stored.header.timeScale = uint32_t(scale);
    }
}

// Start times are the running sum of durations: durations 10, 0 and 20 give times 0, 10 and 10 and
// a duration of 30. sampleIndexAtTime, sampleTime and duration all read what this writes, so it
// must run after any change to count or durations.
void MVMedia::rebuildTimes()
{
    const auto& samples = *_samples;
    // A snapshot may hold the old times: those stay as they are.
    if (_times.use_count() > 1)
        _times = std::make_shared<std::vector<int64_t>>();
    auto& times = *_times;
    times.resize(samples.size());
    int64_t t = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        times[i] = t;
        t += samples[i].duration;
    }
    _duration = t;
}

int64_t MVMedia::sampleIndexAtTime(int64_t mediaTime) const
{
    if (mediaTime < 0 || mediaTime >= _duration || _samples->empty())
        return -1;
    // upper_bound finds the first start after mediaTime, so one less is the last sample starting
    // at or before it. With the times above, time 10 gives index 2.
    auto it = std::upper_bound(_times->begin(), _times->end(), mediaTime);
    int64_t index = int64_t(it - _times->begin()) - 1;
    // Zero-length samples share their time with the next; take the one that lasts.
    while (index + 1 < int64_t(_samples->size()) && (*_samples)[size_t(index)].duration == 0)
        ++index;
    return index;
}

// Walks back no further than sample 0. An index of −1 comes back unchanged.
int64_t MVMedia::syncSampleAtOrBefore(int64_t index) const
{
    for (int64_t i = index; i >= 0; --i)
        if ((*_samples)[size_t(i)].sync)
            return i;
    return index;
}

MVBytes MVMedia::sampleDescription(int32_t index) const
{
    if (index < 1 || size_t(index) > _descriptions.size())
        return {};
    return MVSampleDescriptionBytes(_descriptions[size_t(index) - 1]);
}

// Two 1-based lookups: first the description, then the reference it names. Either one out of range
// gives null.
const MVDataReference* MVMedia::dataReferenceForDescription(uint32_t index) const
{
    if (index < 1 || index > _descriptions.size())
        return nullptr;
    uint16_t ref = _descriptions[index - 1].dataReferenceIndex;
    if (ref < 1 || ref > _dataReferences.size())
        return nullptr;
    return &_dataReferences[ref - 1];
}

std::optional<MVBytes> MVMedia::sampleBytes(int64_t index, HXError* outError) const
{
    if (index < 0 || index >= sampleCount()) {
        if (outError)
            *outError = paramError("No such sample.");
        return std::nullopt;
    }
    const auto& s = (*_samples)[size_t(index)];
    const MVDataReference* ref = dataReferenceForDescription(s.descriptionIndex);
    if (!ref) {
        if (outError)
            *outError
                = HXError::withDescription(HXOSStatusErrorDomain, -2101, "The sample has no data reference.");
        return std::nullopt;
    }
    MVBytes bytes;
    if (ref->kind() == MVDataReference::Kind::Memory) {
        const auto& data = *ref->data();
        // The bounds are tested by subtraction, so offset plus size cannot overflow. A 100-byte
        // block admits offset 90 with size 10 but not with size 11.
        if (s.dataOffset > data.size() || s.size > data.size() - s.dataOffset) {
            if (outError)
                *outError = HXError::withDescription(
                    HXOSStatusErrorDomain, -2101, "The sample lies outside its data.");
            return std::nullopt;
        }
        bytes.assign(data.begin() + long(s.dataOffset), data.begin() + long(s.dataOffset + s.size));
        return bytes;
    }
    std::string path = ref->referenceFilePath();
    // The file as the movie read it, when it holds it open (it may have been renamed or removed since).
    const auto& held = ref->heldFile();
    // A held descriptor belongs to its held file and is not closed here. One opened here is closed
    // right after the read.
    int fd = held ? held->descriptor() : path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // With no path there is no errno to report, so a general error is given.
        if (outError)
            *outError = path.empty() ? HXError::withDescription(
                            HXOSStatusErrorDomain, -2000, "The sample's data cannot be reached.")
                                     : HXError::posix(errno, path);
        return std::nullopt;
    }
    // The claimed size is checked against the file before anything is allocated for it.
    HXError readError;
    bool ok = MVReadSampleBytes(fd, s.dataOffset, s.size, bytes, path, &readError);
    if (!held)
        ::close(fd);
    // A read outside the file is reported with the sample error code. Other read errors pass
    // through as they are.
    if (!ok) {
        if (outError)
            *outError = readError.code() == MVStatusInvalidSample
                ? HXError::withDescription(HXOSStatusErrorDomain, -2101, "The sample lies outside its file.")
                : readError;
        return std::nullopt;
    }
    return bytes;
}

// Fills everything but the bytes. The description is copied out in its stored form, and a sample
// that is not sync gets the not-sync flag.
std::optional<MVSample> MVMedia::getSampleReference(int64_t mediaTime) const
{
    int64_t index = sampleIndexAtTime(mediaTime);
    if (index < 0)
        return std::nullopt;
    const auto& r = (*_samples)[size_t(index)];
    MVSample s;
    s.time = (*_times)[size_t(index)];
    s.duration = r.duration;
    s.descriptionIndex = int32_t(r.descriptionIndex);
    s.flags = r.sync ? 0 : MVMediaSampleNotSync;
    s.dataOffset = r.dataOffset;
    s.size = r.size;
    s.description = sampleDescription(int32_t(r.descriptionIndex));
    return s;
}

std::optional<MVSample> MVMedia::getSample(int64_t mediaTime, HXError* outError) const
{
    auto s = getSampleReference(mediaTime);
    if (!s) {
        if (outError)
            *outError = paramError("No sample at that time.");
        return std::nullopt;
    }
    // Looking the time up again yields the same sample that getSampleReference found.
    auto bytes = sampleBytes(sampleIndexAtTime(mediaTime), outError);
    if (!bytes)
        return std::nullopt;
    s->bytes = std::move(*bytes);
    return s;
}

// One open per path for all media that share `held`: the first media to ask opens the file, and
// later ones get the same held file.
static std::shared_ptr<const MVHeldFile> heldFileAt(const std::string& path, MVHeldFiles& held)
{
    auto it = held.find(path);
    if (it == held.end())
        it = held.emplace(path, MVHeldFile::open(path)).first;
    return it->second;
}

// Only file references take a held file. Memory references and empty ones are left as they are.
void MVMedia::holdFiles(MVHeldFiles& held)
{
    for (auto& r : _dataReferences)
        if (r.kind() == MVDataReference::Kind::File)
            r.setHeldFile(heldFileAt(r.referenceFilePath(), held));
}

void MVMedia::takeHeldFiles(
    const std::vector<MVDataReference>& earlier, const std::string& writtenFile, MVHeldFiles& held)
{
    const auto written = MVDataReference::dataReferenceWithReferenceToFile(writtenFile);
    for (auto& r : _dataReferences) {
        if (r.kind() != MVDataReference::Kind::File)
            continue;
        // The file the movie has just written is held as it is now, not as an earlier reference
        // held it.
        if (r == written) {
            r.setHeldFile(heldFileAt(r.referenceFilePath(), held));
            continue;
        }
        // References are matched by equality, so an earlier reference to the same file passes on
        // its open file and its origin location.
        auto it = std::find(earlier.begin(), earlier.end(), r);
        if (it == earlier.end())
            continue;
        r.setHeldFile(it->heldFile());
        if (auto origin = it->originURL())
            r.setOriginURL(*origin);
    }
}

void MVMedia::setOriginURLOfFile(const std::string& path, const HXURL& url)
{
    const auto file = MVDataReference::dataReferenceWithReferenceToFile(path);
    for (auto& r : _dataReferences)
        if (r == file)
            r.setOriginURL(url);
}

// The description's own data reference index is replaced before the comparison, so equal
// descriptions over different references become separate entries. Both lists are indexed from 1.
uint32_t MVMedia::indexForDescription(MVSampleDescription description, const MVDataReference& dataReference)
{
    size_t refIndex = 0;
    while (refIndex < _dataReferences.size() && !(_dataReferences[refIndex] == dataReference))
        ++refIndex;
    if (refIndex == _dataReferences.size())
        _dataReferences.push_back(dataReference);
    description.dataReferenceIndex = uint16_t(refIndex + 1);
    for (size_t i = 0; i < _descriptions.size(); ++i)
        if (_descriptions[i] == description)
            return uint32_t(i + 1);
    _descriptions.push_back(std::move(description));
    return uint32_t(_descriptions.size());
}

// Uses the data of a memory reference already listed, or else makes an empty block. addSample and
// replaceSample append to it and record offsets into it.
void MVMedia::ensureMemoryBlock()
{
    for (auto& r : _dataReferences)
        if (r.kind() == MVDataReference::Kind::Memory)
            _memory = r.data();
    if (!_memory)
        _memory = std::make_shared<std::vector<uint8_t>>();
}

int64_t MVMedia::addSampleReference(uint64_t dataOffset, uint32_t size, int64_t durationPerSample,
    const MVBytes& description, int32_t count, int16_t flags, const MVDataReference& dataReference,
    HXError* outError)
{
    auto d = MVSampleDescriptionFromBytes(description);
    // Durations are stored in 32 bits, so larger ones are refused here.
    if (!d || count < 1 || durationPerSample < 0 || durationPerSample > UINT32_MAX) {
        if (outError)
            *outError = paramError("Bad sample description, count or duration.");
        return -1;
    }
    MVDataReference ref = dataReference;
    // The fallback order is: the reference passed in, then the one the description's index names
    // in this media, then the memory block.
    if (ref.isNone() && d->dataReferenceIndex >= 1 && d->dataReferenceIndex <= _dataReferences.size()) {
        // A description copied from this media names where its data is (re-timing a sample by
        // reference keeps the bytes where they are).
        ref = _dataReferences[d->dataReferenceIndex - 1];
    }
    if (ref.isNone()) {
        ensureMemoryBlock();
        ref = MVDataReference::dataReferenceWithReferenceToData(_memory);
    }
    uint32_t index = indexForDescription(*d, ref);
    // The first new sample starts where the media ended, and that time is the answer.
    int64_t start = _duration;
    // `count` samples of `size` bytes each, one after the other.
    for (int32_t i = 0; i < count; ++i) {
        MVSampleRecord r;
        // Offsets step by `size`: three samples of 100 bytes at offset 200 lie at 200, 300 and
        // 400.
        r.dataOffset = dataOffset + uint64_t(i) * size;
        r.size = size;
        r.duration = uint32_t(durationPerSample);
        r.descriptionIndex = index;
        r.sync = !(flags & MVMediaSampleNotSync);
        mutableSamples().push_back(r);
    }
    // Appending changed the count, so the start times and duration must be recomputed.
    rebuildTimes();
    return start;
}

int64_t MVMedia::addSample(const MVBytes& bytes, int64_t durationPerSample, int32_t count,
    const MVBytes& description, int16_t flags, HXError* outError)
{
    // The bytes must split evenly: 300 bytes with a count of 3 give three samples of 100 each,
    // while 301 bytes are refused.
    if (count < 1 || bytes.size() % size_t(count) != 0 || bytes.size() / size_t(count) > UINT32_MAX) {
        if (outError)
            *outError = paramError("The bytes do not split into the sample count.");
        return -1;
    }
    if (!MVSampleDescriptionFromBytes(description)) {
        if (outError)
            *outError = paramError("Bad sample description.");
        return -1;
    }
    ensureMemoryBlock();
    // The new bytes go at the block's end, so their offset is the block's size before the insert.
    uint64_t offset = _memory->size();
    _memory->insert(_memory->end(), bytes.begin(), bytes.end());
    return addSampleReference(offset, uint32_t(bytes.size() / size_t(count)), durationPerSample, description,
        count, flags, MVDataReference::dataReferenceWithReferenceToData(_memory), outError);
}

bool MVMedia::replaceSample(int64_t index, const MVBytes& bytes, const MVBytes& description)
{
    auto d = MVSampleDescriptionFromBytes(description);
    if (index < 0 || index >= sampleCount() || !d || bytes.size() > UINT32_MAX)
        return false;
    ensureMemoryBlock();
    auto& r = mutableSamples()[size_t(index)];
    // The old bytes stay in the block. The record points at the new copy, and because its duration
    // is unchanged the times need no rebuild. The sync flag is kept.
    r.dataOffset = _memory->size();
    r.size = uint32_t(bytes.size());
    _memory->insert(_memory->end(), bytes.begin(), bytes.end());
    r.descriptionIndex = indexForDescription(*d, MVDataReference::dataReferenceWithReferenceToData(_memory));
    return true;
}

// Description indices are not remapped, so they must already refer to this media's lists.
void MVMedia::appendRecords(const std::vector<MVSampleRecord>& records)
{
    auto& samples = mutableSamples();
    samples.insert(samples.end(), records.begin(), records.end());
    rebuildTimes();
}

void MVMedia::restoreState(const State& state)
{
    // Taking the snapshot's vector keeps it shared. The next change makes a new vector through
    // mutableSamples.
    if (state.sharedSamples)
        _samples = std::const_pointer_cast<std::vector<MVSampleRecord>>(state.sharedSamples);
    else
        _samples = std::make_shared<std::vector<MVSampleRecord>>(state.samples);
    _descriptions = state.descriptions;
    _dataReferences = state.dataReferences;
    if (state.sharedSamples && state.sharedTimes && state.sharedTimes->size() == _samples->size()) {
        // The times taken with the samples are theirs (neither changes while a snapshot holds it).
        _times = std::const_pointer_cast<std::vector<int64_t>>(state.sharedTimes);
        // The duration is the last start plus the last duration: a last start of 50 with a
        // duration of 10 gives 60.
        _duration = _times->empty() ? 0 : _times->back() + _samples->back().duration;
    } else {
        rebuildTimes();
    }
}

// Callers that change durations or the sample count must call rebuildTimes afterward.
std::vector<MVSampleRecord>& MVMedia::mutableSamples()
{
    // Copy on write: a snapshot (undo, edit state, clone) may still hold the current table.
    if (_samples.use_count() > 1)
        _samples = std::make_shared<std::vector<MVSampleRecord>>(*_samples);
    return *_samples;
}

// Counts only what the samples use. A memory block may hold more, since replaced bytes remain in
// it.
uint64_t MVMedia::dataSize() const
{
    uint64_t total = 0;
    for (auto& s : *_samples)
        total += s.size;
    return total;
}

std::optional<std::pair<int64_t, int64_t>> MVMedia::samplesCovering(
    int64_t mediaTime, int64_t mediaDuration) const
{
    int64_t first = sampleIndexAtTime(mediaTime);
    if (first < 0 || mediaDuration <= 0)
        return std::nullopt;
    // This is the last unit inside the range. When the range runs past the media's end, the lookup
    // gives −1 and the last sample is used.
    int64_t last = sampleIndexAtTime(mediaTime + mediaDuration - 1);
    if (last < 0)
        last = sampleCount() - 1;
    // Reordered pictures: one shown inside the range may be decoded well before the sample whose decode
    // span holds the range's start (the last pictures of a closed group come before the next key
    // picture), or after the one that holds its end (the first pictures of an open group come after its
    // key picture). Decoders reorder a few pictures at most, so a short look either way finds them all.
    constexpr int64_t kReorderWindow = 64;
    const auto& samples = *_samples;
    auto shownInRange = [&](int64_t i) {
        int64_t shown = sampleTime(i) + samples[size_t(i)].compositionOffset;
        return shown < mediaTime + mediaDuration && shown + int64_t(samples[size_t(i)].duration) > mediaTime;
    };
    // Only samples with a composition offset can be shown away from their decode span, so only
    // they are tested.
    for (int64_t i = first - 1; i >= 0 && i >= first - kReorderWindow; --i)
        if (samples[size_t(i)].compositionOffset != 0 && shownInRange(i))
            first = i;
    for (int64_t i = last + 1; i < sampleCount() && i <= last + kReorderWindow; ++i)
        if (samples[size_t(i)].compositionOffset != 0 && shownInRange(i))
            last = i;
    // Decoding must begin at a sync sample, so the start moves back to one.
    first = syncSampleAtOrBefore(first);
    // Sound decoders need the packet before the first one heard to start in the right state.
    if (_mediaType == MVFourCC("soun") && first > 0 && sampleTime(first) < mediaTime + 1 && mediaTime > 0)
        --first;
    return std::pair { first, last };
}

int64_t MVMedia::appendSamplesCovering(const MVMedia& source, int64_t mediaTime, int64_t mediaDuration)
{
    auto range = source.samplesCovering(mediaTime, mediaDuration);
    if (!range)
        return -1;
    auto [first, last] = *range;
    std::vector<MVSampleRecord> records;
    records.reserve(size_t(last - first + 1));
    // Each source description is translated once. Later samples naming it reuse the index found
    // the first time.
    std::map<uint32_t, uint32_t> descriptionMap;
    for (int64_t i = first; i <= last; ++i) {
        MVSampleRecord r = (*source._samples)[size_t(i)];
        auto found = descriptionMap.find(r.descriptionIndex);
        if (found == descriptionMap.end()) {
            // A sample naming a description that does not exist keeps no data: reading it fails later.
            bool valid = r.descriptionIndex >= 1 && r.descriptionIndex <= source._descriptions.size();
            const MVDataReference* ref
                = valid ? source.dataReferenceForDescription(r.descriptionIndex) : nullptr;
            uint32_t index = indexForDescription(
                valid ? source._descriptions[r.descriptionIndex - 1] : MVSampleDescription {},
                ref ? *ref : MVDataReference());
            found = descriptionMap.emplace(r.descriptionIndex, index).first;
        }
        r.descriptionIndex = found->second;
        records.push_back(r);
    }
    // By default the appended part begins at this media's end.
    int64_t base = _duration;
    // A picture already in the media that is shown at or after where the appended part begins (a track
    // whose first picture is shown from the movie's start has the others a little later in its media)
    // would show inside it: the last sample before the part lasts that much longer.
    if (!_samples->empty()) {
        int64_t latest = std::numeric_limits<int64_t>::min();
        for (size_t i = 0; i < _samples->size(); ++i)
            latest = std::max(latest, (*_times)[i] + (*_samples)[i].compositionOffset);
        // `begins` is the earliest display time of the part, relative to the first sample's decode
        // start. For example, if the latest shown time here is 1010, base is 1000 and begins is 0,
        // the gap is 11: the last sample lengthens by 11 and the part starts at 1011.
        int64_t begins = mediaTime - source.sampleTime(first);
        for (int64_t i = first; i <= last; ++i)
            begins = std::min(begins,
                source.sampleTime(i) - source.sampleTime(first) + (*source._samples)[size_t(i)].compositionOffset);
        const int64_t gap = latest + 1 - (base + begins);
        // The gap is applied only while the lengthened duration still fits in 32 bits.
        if (gap > 0 && int64_t(_samples->back().duration) + gap <= int64_t(UINT32_MAX)) {
            mutableSamples().back().duration += uint32_t(gap);
            base += gap;
        }
    }
    appendRecords(records);
    // Adds how far mediaTime lies past the first sample's start: with the first sample at 900,
    // mediaTime 950 and base 1000, the answer is 1050.
    return base + (mediaTime - source.sampleTime(first));
}
