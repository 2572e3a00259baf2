#pragma once
// The tracks the movie's text search (MVMovie::findText) reads: text tracks of every kind a movie file
// gives them, 'text' (movie files), 'sbtl' (subtitles, as MP4 files store them) and 'subt'.
class MVMovie;
class MVTrack;

bool MVTrackIsSearchableText(const MVTrack& track);
// Whether the movie has a track the text search reads.
bool MVMovieHasSearchableText(const MVMovie& movie);
