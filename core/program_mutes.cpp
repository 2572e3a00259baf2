/*
 * Remembers, in one process-wide list, which movies the program itself muted, so that it gives
 * sound back to those movies only. mute and unmute change the list and the movie's mute state
 * together. forget drops a record without touching the sound, and isMutedByPerson treats any mute
 * missing from the list as the person's.
 */
#include "core/program_mutes.h"

#include "platform/mvkit/movie.h"

#include <algorithm>
#include <vector>

namespace {

// Weak references keep the list from holding a closed movie alive.
std::vector<std::weak_ptr<MVMovie>>& mutedByProgram()
{
    static std::vector<std::weak_ptr<MVMovie>> movies;
    // Movies gone since are dropped as the list is used.
    std::erase_if(movies, [](const std::weak_ptr<MVMovie>& m) { return m.expired(); });
    return movies;
}

// Matches by address, so only the very same movie object counts.
auto find(std::vector<std::weak_ptr<MVMovie>>& movies, const MVMovie& movie)
{
    return std::find_if(movies.begin(), movies.end(), [&](const std::weak_ptr<MVMovie>& m) {
        auto locked = m.lock();
        return locked.get() == &movie;
    });
}

} // namespace

namespace MVPProgramMutes {

void mute(const std::shared_ptr<MVMovie>& movie)
{
    // A movie already muted is not recorded: that mute is the person's, and unmute must leave it
    // alone.
    if (!movie || movie->isMuted())
        return;
    auto& movies = mutedByProgram();
    movie->setMuted(true);
    if (find(movies, *movie) == movies.end())
        movies.push_back(movie);
}

void unmute(const std::shared_ptr<MVMovie>& movie)
{
    if (!movie)
        return;
    auto& movies = mutedByProgram();
    auto it = find(movies, *movie);
    if (it == movies.end())
        return;
    movies.erase(it);
    movie->setMuted(false);
}

void setAudible(const std::shared_ptr<MVMovie>& movie, bool audible)
{
    if (audible)
        unmute(movie);
    else
        mute(movie);
}

void forget(const MVMovie& movie)
{
    auto& movies = mutedByProgram();
    if (auto it = find(movies, movie); it != movies.end())
        movies.erase(it);
}

bool isMutedByPerson(const MVMovie& movie)
{
    if (!movie.isMuted())
        return false;
    auto& movies = mutedByProgram();
    return find(movies, movie) == movies.end();
}

} // namespace MVPProgramMutes
