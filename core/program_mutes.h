#pragma once
// The movies the program silenced itself, as opposed to those the person muted: sound in the front player
// only mutes the other players, and sound not played in the background mutes every player. The program
// gives sound back only to the movies it took it from; a movie the person muted stays muted (through a
// click on another player, or when it is opened again with its mute stored in the file).
#include <memory>

class MVMovie;

namespace MVPProgramMutes {

// Mutes `movie` for the program, remembering that it did; a movie muted already is left as it is.
void mute(const std::shared_ptr<MVMovie>& movie);
// Unmutes `movie` only when the program muted it.
void unmute(const std::shared_ptr<MVMovie>& movie);
// mute or unmute.
void setAudible(const std::shared_ptr<MVMovie>& movie, bool audible);
// The person set the movie's sound themselves: what the program did no longer counts.
void forget(const MVMovie& movie);
// Whether the movie is muted by the person's own choice: a mute the program made is none (it is never
// saved with the movie, nor taken for the person's setting).
bool isMutedByPerson(const MVMovie& movie);

} // namespace MVPProgramMutes
