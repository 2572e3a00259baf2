/*
 * Keeps a movie's chapters as a disabled text track that the movie's sound and video tracks reach
 * through 'chap' references, and imports text lines as timed text samples. Chapters are read by
 * stepping through sample times of that track, merging neighbouring edits of one sample. Setting
 * chapters validates the start times, then a shared rebuild removes the old track, builds a new
 * one with one sample per chapter, re-points every referring track and drops the user-data chapter
 * list. The chapter play mode is a separate 32-bit user data item. Edits that change the movie
 * bracket their work with an edit state and register it for undo afterwards.
 */
#include "platform/mvkit/chapters.h"

#include "platform/basekit/notification_center.h"
#include "platform/mvkit/sample_text_description.h"
#include "platform/mvkit/user_data.h"

#include <algorithm>
#include <optional>

std::shared_ptr<MVTrack> MVMovieChapterTrack(const MVMovie& movie)
{
    // Tracks are tried in movie order, and a referenced track belonging to another movie is
    // skipped.
    for (auto& t : movie.tracks())
        if (auto chapters = t->referenceTrack(MVFourCC("chap"), 1);
            chapters && chapters->movie().get() == &movie)
            return chapters;
    return nullptr;
}

bool MVMovieHasChapters(const MVMovie& movie)
{
    return !MVMovieChapters(movie).empty();
}

int MVMovieChapterMode(const MVMovie& movie)
{
    auto item = MVUserDataGetItem(movie.userData(), MVFourCC("chmd"), 1);
    // A missing item or one shorter than four bytes means no mode; bytes past the fourth are
    // ignored.
    if (!item || item->size() < 4)
        return MVMovieChapterModeNone;
    return int(int32_t((uint32_t((*item)[0]) << 24) | (uint32_t((*item)[1]) << 16)
        | (uint32_t((*item)[2]) << 8) | uint32_t((*item)[3])));
}

void MVMovieSetChapterMode(MVMovie& movie, int mode)
{
    // An unchanged mode neither marks the movie changed nor posts a notification.
    if (MVMovieChapterMode(movie) == mode)
        return;
    uint32_t value = uint32_t(mode);
    MVBytes bytes { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    // Replaces the first 'chmd' item, or adds one when none exists yet.
    if (!MVUserDataSetItem(movie.userData(), MVFourCC("chmd"), 1, bytes))
        MVUserDataAddItem(movie.userData(), MVFourCC("chmd"), bytes);
    movie.setChanged(true);
    HXNotificationCenter::defaultCenter().postNotificationName(
        MVMovieChapterListDidChangeNotification, &movie);
}

std::vector<MVChapter> MVMovieChapters(const MVMovie& movie)
{
    std::vector<MVChapter> out;
    auto track = MVMovieChapterTrack(movie);
    if (!track)
        return out;
    int64_t t = 0;
    // EdgeOK is used only on the first step, so a sample starting at time 0 is found; later steps
    // drop it so each call moves strictly past `t`.
    uint16_t flags = MVNextTimeMediaSample | MVNextTimeEdgeOK;
    std::optional<int64_t> lastSample;
    for (;;) {
        auto next = track->nextInterestingTime(t, flags);
        if (next.time < 0)
            break;
        int64_t media = track->trackTimeToMediaTime(next.time);
        if (auto sample = track->media()->getSample(media)) {
            // A cut inside a chapter leaves two edits on its sample, one after the other: still one chapter.
            if (sample->time != lastSample) {
                auto text = MVTextSampleString(sample->bytes);
                out.push_back({ text.value_or(std::string()), MVMakeTime(next.time, movie.timeScale()) });
            }
            lastSample = sample->time;
        } else {
            // A stretch with no sample resets the marker, so the same sample shown again after a
            // gap counts as a new chapter.
            lastSample.reset();
        }
        t = next.time;
        flags = MVNextTimeMediaSample;
    }
    return out;
}

static MVBytes chapterDescription()
{
    MVText3GSampleDescription d;
    d.displayFlags = 0;
    return MVSerializeText3GSampleDescription(d);
}

namespace {
// The chapter list some files also keep in their user data would give other programs the old chapters;
// whoever shows the chapters shows them anew.
void forgetOtherChapterList(MVMovie& movie)
{
    // Removes the first item repeatedly until none remains, so every copy goes.
    while (MVUserDataRemoveItem(movie.userData(), MVFourCC("chpl"), 1)) { }
    HXNotificationCenter::defaultCenter().postNotificationName(
        MVMovieChapterListDidChangeNotification, &movie);
}

// Puts a new chapter track in place of the old one; `starts` are the chapters' starts in movie units,
// increasing and within the movie.
std::shared_ptr<MVTrack> replaceChapterTrack(
    MVMovie& movie, const std::vector<MVChapter>& chapters, const std::vector<int64_t>& starts)
{
    int64_t total = movie.durationValue();
    auto old = MVMovieChapterTrack(movie);
    // Referring tracks are collected before the old chapter track is removed and exclude it; only
    // enabled video or audio tracks get the new reference.
    std::vector<std::shared_ptr<MVTrack>> referers;
    for (auto& t : movie.tracks())
        if (t != old && t->isEnabled() && (t->mediaType() == MVFourCC("vide") || t->hasAudio()))
            referers.push_back(t);
    if (old)
        movie.removeTrack(old);
    std::shared_ptr<MVTrack> track;
    if (!chapters.empty()) {
        track = movie.newTrack(MVFourCC("text"), 600);
        track->setEnabled(false);
        auto description = chapterDescription();
        auto media = track->media();
        media->beginEdits();
        for (size_t i = 0; i < chapters.size(); ++i) {
            // Each chapter ends where the next starts, the last at the movie's end. At movie scale
            // 1000 with starts 0 and 2500 and a duration of 10000, the samples last 1500 and 4500
            // in scale 600.
            int64_t end = i + 1 < chapters.size() ? starts[i + 1] : total;
            int64_t duration = MVTimeInScale(MVMakeTime(end - starts[i], movie.timeScale()), 600).timeValue;
            media->addSample(
                MVMakeTextSample(chapters[i].name), std::max<int64_t>(1, duration), 1, description, 0);
        }
        media->endEdits();
        // The track starts with the first chapter.
        if (starts.front() > 0)
            track->insertEmptySegment(0, starts.front());
        track->insertMedia(starts.front(), 0, media->duration());
    }
    for (auto& t : referers) {
        // Every existing 'chap' reference is cleared first; with no chapters the tracks are left
        // without one.
        while (t->referenceCount(MVFourCC("chap")) > 0)
            t->setReference(nullptr, MVFourCC("chap"), 1);
        if (track)
            t->setReference(track, MVFourCC("chap"), 1);
    }
    forgetOtherChapterList(movie);
    return track;
}

int64_t chapterStart(const MVMovie& movie, const MVChapter& chapter)
{
    // A non-numeric time gives -1, which both callers drop or reject as outside the movie.
    return MVTimeIsNumeric(chapter.startTime) ? MVTimeInScale(chapter.startTime, movie.timeScale()).timeValue
                                              : -1;
}
} // namespace

std::shared_ptr<MVTrack> MVMovieSetChapters(
    MVMovie& movie, const std::vector<MVChapter>& chapters, HXError* outError)
{
    int64_t total = movie.durationValue();
    std::vector<int64_t> starts;
    // All starts are checked before anything changes, so a rejected list leaves the movie
    // untouched.
    for (auto& c : chapters) {
        int64_t start = chapterStart(movie, c);
        if (start < 0 || start >= total || (!starts.empty() && start <= starts.back())) {
            if (outError)
                *outError = HXError::withDescription(
                    HXOSStatusErrorDomain, -50, "Chapters must start within the movie, one after another.");
            return nullptr;
        }
        starts.push_back(start);
    }
    // The state taken before the rebuild is what the registered undo returns to.
    auto before = movie.newEditState();
    auto track = replaceChapterTrack(movie, chapters, starts);
    movie.registerEdit(std::move(before), "Chapters");
    return track;
}

void MVMovieReplaceChaptersWithinEdit(MVMovie& movie, const std::vector<MVChapter>& chapters)
{
    int64_t total = movie.durationValue();
    std::vector<MVChapter> kept;
    std::vector<int64_t> starts;
    for (auto& c : chapters) {
        int64_t start = chapterStart(movie, c);
        if (start < 0 || start >= total)
            continue;
        // Two chapters that now start together: the later one in the list shows there.
        if (!starts.empty() && start <= starts.back()) {
            // A start before the previous one is dropped; an equal start replaces the previous
            // chapter. With starts 100, 100, 50 only the second chapter at 100 remains.
            if (start < starts.back())
                continue;
            kept.pop_back();
            starts.pop_back();
        }
        kept.push_back(c);
        starts.push_back(start);
    }
    // No edit state is taken or registered here; the enclosing edit handles undo.
    replaceChapterTrack(movie, kept, starts);
}

void MVMovieChapterTrackEdited(MVMovie& movie, const MVTrack& track)
{
    if (MVMovieChapterTrack(movie).get() == &track)
        forgetOtherChapterList(movie);
}

MVTextImportResult MVImportText(
    MVMovie& movie, const std::string& text, std::shared_ptr<MVTrack> track, int64_t time)
{
    MVTextImportResult result;
    if (text.empty() || time < 0)
        return result;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // The loop runs one past the end so the text after the last break becomes a line too.
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            // A CR directly followed by LF is one break, not two.
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // A final break would leave an empty last line, so it is dropped: "a\r\nb\n" gives "a" and
    // "b". Blank lines between others stay as empty samples.
    if (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        lines.pop_back();
    auto before = movie.newEditState();
    if (!track)
        track = movie.newTrack(MVFourCC("text"), 600);
    auto media = track->media();
    // Lines added to a track with text already are described as its first text is (timed text stays
    // timed text); a new track gets a classic description.
    MVBytes description = media->sampleDescription(1);
    if (description.empty()) {
        MVTextSampleDescription d;
        d.defaultTextBox
            = { 0, 0, int16_t(std::max(1.0, track->height())), int16_t(std::max(1.0, track->width())) };
        description = MVSerializeTextSampleDescription(d);
    }
    // New samples go at the end of the media and are placed in the track at movie time `time`.
    int64_t mediaStart = media->duration();
    media->beginEdits();
    for (auto& line : lines)
        media->addSample(MVMakeTextSample(line), media->timeScale(), 1, description, 0);
    media->endEdits();
    int64_t added = media->duration() - mediaStart;
    if (added > 0)
        track->insertMedia(time, mediaStart, added);
    result.track = track;
    // The length added is converted from media units to movie units.
    result.durationAdded = MVTimeInScale(MVMakeTime(added, media->timeScale()), movie.timeScale()).timeValue;
    movie.registerEdit(std::move(before), "Import Text");
    return result;
}
