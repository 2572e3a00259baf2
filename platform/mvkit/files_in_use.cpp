#include "platform/mvkit/files_in_use.h"

#include "platform/mvkit/movie.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

struct Registry {
    std::mutex lock;
    std::set<const MVMovie*> movies;
    std::map<MVFilesInUse::ClaimID, std::pair<std::vector<std::string>, std::string>> claims;
    MVFilesInUse::ClaimID nextClaim = 1;
};

Registry& registry()
{
    // Never destroyed: movies held by static objects go after the registry would have.
    static auto* r = new Registry;
    return *r;
}

// A file as the system knows it (device and inode) when it exists, and its path made absolute and plain,
// which is all a missing file has.
struct FileIdentity {
    std::optional<std::pair<dev_t, ino_t>> inode;
    std::string path;

    explicit FileIdentity(const std::string& p)
    {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0)
            inode = std::make_pair(st.st_dev, st.st_ino);
        std::error_code ec;
        auto plain = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
        path = ec ? p : plain.string();
    }
    bool sameAs(const FileIdentity& other) const
    {
        if (inode && other.inode)
            return *inode == *other.inode;
        return !path.empty() && path == other.path;
    }
};

bool readsFile(const std::vector<std::string>& paths, const FileIdentity& target)
{
    return std::any_of(
        paths.begin(), paths.end(), [&](const std::string& p) { return FileIdentity(p).sameAs(target); });
}

// Whether `movie` reads the file `target`. A file the movie holds open is read as it was when opened,
// wherever its name now leads: only that very file counts, not another put under its old name.
bool movieReadsFile(const MVMovie& movie, const FileIdentity& target)
{
    std::set<std::string> held;
    std::vector<std::string> byName;
    for (const auto& reference : movie.dataReferences()) {
        if (reference.kind() != MVDataReference::Kind::File)
            continue;
        if (const auto& file = reference.heldFile()) {
            held.insert(reference.referenceFilePath());
            if (target.inode && int64_t(target.inode->first) == file->stamp()[0]
                && int64_t(target.inode->second) == file->stamp()[1])
                return true;
        } else {
            byName.push_back(reference.referenceFilePath());
        }
    }
    const std::string own = movie.fileName();
    const std::string ownPath = MVDataReference::dataReferenceWithReferenceToFile(own).referenceFilePath();
    if (!own.empty() && !held.count(ownPath))
        byName.push_back(own);
    return readsFile(byName, target);
}

std::string quoted(const std::string& text)
{
    return "\u201c" + text + "\u201d";
}

} // namespace

void MVFilesInUse::movieCreated(const MVMovie* movie)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.movies.insert(movie);
}

void MVFilesInUse::movieDestroyed(const MVMovie* movie)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.movies.erase(movie);
}

std::vector<std::string> MVFilesInUse::filesReadByMovie(const MVMovie& movie)
{
    std::vector<std::string> files;
    auto add = [&files](const std::string& path) {
        if (!path.empty() && std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    };
    add(movie.fileName());
    for (const auto& reference : movie.dataReferences())
        if (reference.kind() == MVDataReference::Kind::File)
            add(reference.referenceFilePath());
    return files;
}

std::optional<MVFilesInUse::Use> MVFilesInUse::useOfFile(const std::string& path, const MVMovie* except)
{
    if (path.empty())
        return std::nullopt;
    FileIdentity target(path);
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // A movie going away waits here before any of it is gone (it unregisters first). A movie with a name
    // is the one to tell of: one without (a part copied or cut, kept for pasting) is told of only when no
    // named movie reads the file, and never under the file's own name, which may be another movie's.
    std::optional<Use> unnamed;
    for (const MVMovie* movie : r.movies) {
        if (movie == except || !movieReadsFile(*movie, target))
            continue;
        std::string name = movie->displayName();
        if (!name.empty())
            return Use { name, true };
        unnamed = Use { {}, true };
    }
    if (unnamed)
        return unnamed;
    for (const auto& [id, claim] : r.claims)
        if (readsFile(claim.first, target))
            return Use { claim.second, false };
    return std::nullopt;
}

MVFilesInUse::ClaimID MVFilesInUse::claim(const std::vector<std::string>& paths, const std::string& reader)
{
    if (paths.empty())
        return 0;
    auto& r = registry();
    std::lock_guard guard(r.lock);
    ClaimID id = r.nextClaim++;
    r.claims[id] = { paths, reader };
    return id;
}

void MVFilesInUse::releaseClaim(ClaimID claim)
{
    if (claim == 0)
        return;
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.claims.erase(claim);
}

std::string MVFilesInUse::refusalText(const std::string& path, const Use& use)
{
    std::string name = quoted(std::filesystem::path(path).filename().string());
    if (use.isMovie && use.reader.empty())
        return name
            + " cannot be replaced: a part of a movie that was copied or cut plays from it, and would "
              "be lost. Choose another name.";
    if (use.isMovie)
        return name + " cannot be replaced: the open movie " + quoted(use.reader)
            + " plays from it, and would be lost. Choose another name.";
    return name + " cannot be replaced: " + quoted(use.reader)
        + " reads from it and has not finished. Choose another name.";
}
