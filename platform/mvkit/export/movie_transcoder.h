#pragma once
// Re-encoding a movie file for the exporters that do not copy samples: MPEG-4 (H.264 and AAC, with
// subtitles as timed text), sound only (AAC or PCM) and image sequences (PNG). Reads with
// libavformat/libavcodec, scales with libswscale, resamples with libswresample and writes with
// libavformat.
#include "platform/basekit/property_list.h"
#include "platform/mvkit/export/exporter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MVTranscodeResult {
    int status = 0; // 0, or an MVExportSession status
    std::string message; // what went wrong, for the user
    std::vector<std::string> writtenFiles; // image sequences: every image written, in order
};

// Encodes `sourcePath` into `destinationPath` as `exporter` says, with `settings` (the keys of
// exporter.h). The sound written is what the movie plays: its sound tracks mixed, each at its volume, for
// as long as the movie lasts; the caller names them in "MVExpSoundTracks" (an array of dictionaries with
// "MVExpTrackID" and "MVExpTrackVolume"), else the tracks the file marks enabled are mixed. The pictures
// are what the movie shows: where it shows several picture tracks at once, the caller lists them back to
// front in "MVExpVideoTracks" (dictionaries with "MVExpTrackID", "MVExpTrackWidth", "MVExpTrackHeight",
// "MVExpTrackMatrix" — a, b, c, d, tx, ty of the track in the movie —, "MVExpTrackShown" — the times,
// [from, to] in seconds, the track shows something — and optionally "MVExpTrackGraphicsMode" and
// "MVExpTrackOperationColor") with the part of the movie's space shown in "MVExpMovieBox" (x, y, width,
// height), and they are drawn together at a steady rate; otherwise the one picture track is encoded. MPEG-4
// files also get the subtitle tracks listed in "MVExpTextTracks" ("MVExpTrackID" each; else those the file
// marks enabled) as 3GPP timed text. For an image
// sequence `destinationPath` names the first image's folder and base name
// ("/out/clip.png" gives "/out/clip0001.png", ...). `progress` gets the fraction done and stops the work
// when it answers non-zero. On failure nothing is left at the destination.
MVTranscodeResult MVTranscodeMovieFile(const std::string& sourcePath, const std::string& destinationPath,
    const MVExporterDescription& exporter, const HXPropertyList::Dictionary& settings,
    const std::function<int(double fraction)>& progress);

// The picture size an export writes for a `width` × `height` movie: fitted into the settings' box
// (when given and the movie is larger) keeping the aspect ratio, rounded to even numbers.
std::pair<int, int> MVExportPictureSize(int width, int height, const HXPropertyList::Dictionary& settings);

// How an export turns the pictures to show them as the movie does (a phone's movie standing up, a track
// turned or mirrored in the player): x' = a·x + c·y, y' = b·x + d·y, each multiplier -1, 0 or 1.
struct MVExportOrientation {
    int a = 1, b = 0, c = 0, d = 1;
    bool isUpright() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    bool swapsSides() const { return b != 0; } // a quarter turn: the width becomes the height
    bool operator==(const MVExportOrientation&) const = default;
};

// The orientation of a display matrix in libavutil's layout (16.16 multipliers at 0, 1, 3 and 4): the
// nearest quarter turn, mirrored where the matrix mirrors. Upright for no matrix or a degenerate one.
MVExportOrientation MVExportOrientationOfMatrix(const int32_t* matrix);
