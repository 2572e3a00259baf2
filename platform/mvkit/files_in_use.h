#pragma once
// MVFilesInUse: the files the program reads movie data from right now — the file of every movie alive in
// this process and the files its media's data references name — and the files claimed by work under way
// elsewhere (a queued export's source movie, read later by a worker).
//
// A movie reads its samples at the offsets its header recorded. Writing a new file over one of these
// (even whole, through a rename) leaves those movies reading the wrong bytes: whatever they show or save
// afterwards is garbage. Every writer of a file the user names asks here first and refuses such a path.
//
// Paths are compared as files: two paths of the same file (links, "..", a hard link) are the same use.
// Movies register themselves; claims are made and released by whoever queued the work. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class MVMovie;

class MVFilesInUse {
public:
    // Who reads a file: the movie's display name (empty for a movie without one, such as a part copied
    // or cut), or the claim's description.
    struct Use {
        std::string reader;
        bool isMovie = true; // false: a claim (work under way)
    };

    // The first use of `path`, ignoring `except` (the movie about to write it and take the result
    // over); nothing when nothing reads it.
    static std::optional<Use> useOfFile(const std::string& path, const MVMovie* except = nullptr);
    static bool isFileInUse(const std::string& path) { return useOfFile(path).has_value(); }

    // The files `movie` reads: its own file and those of its media's file data references.
    static std::vector<std::string> filesReadByMovie(const MVMovie& movie);

    // Claims `paths` for work under way, described as `reader` in what is told the user; 0 when there
    // is nothing to claim.
    using ClaimID = uint64_t;
    static ClaimID claim(const std::vector<std::string>& paths, const std::string& reader);
    static void releaseClaim(ClaimID claim);

    // The alert text of a refused write: why `path` cannot be written.
    static std::string refusalText(const std::string& path, const Use& use);

private:
    friend class MVMovie;
    static void movieCreated(const MVMovie* movie);
    static void movieDestroyed(const MVMovie* movie);
};
