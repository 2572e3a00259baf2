/*
 * Wraps POSIX file calls behind a shared file manager. It covers existence and permission checks,
 * directory creation, copying, moving and removing whole trees, reading and writing file contents,
 * directory listings and item attributes. It also looks up the user's special folders from XDG
 * environment variables and user-dirs.dirs. Errors come back as false or an empty optional; when
 * the caller passes an HXError pointer, it is filled from errno with the path involved. Tree
 * copies and removals recurse through sorted directory listings, and moves fall back to
 * copy-then-remove when a rename crosses file systems.
 */
#include "platform/basekit/file_manager.h"

#include "platform/basekit/error.h"
#include "platform/basekit/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Always returns false so callers can write "return fail(...)"; the error object is optional.
bool fail(HXError* error, int err, const std::string& context)
{
    if (error)
        *error = HXError::posix(err, context);
    return false;
}

// Loops because a write may accept only part of the buffer; an interrupted call is retried, and a
// zero-byte write counts as failure.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool copyFile(const std::string& source, const std::string& destination, mode_t mode, HXError* error)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(error, errno, source);
    // O_EXCL makes the copy fail with EEXIST rather than overwrite; only the permission bits of
    // the source mode are kept.
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return fail(error, err, destination);
    }
    char buffer[65536];
    bool ok = true;
    int err = 0;
    while (true) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The first failure's errno is kept, and a failing close of the output also counts,
            // since written data can be lost there.
            ok = false, err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, std::string_view(buffer, size_t(n)))) {
            ok = false, err = errno;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && ok)
        ok = false, err = errno;
    // A failed copy leaves no partial destination behind.
    if (!ok) {
        ::unlink(destination.c_str());
        return fail(error, err, destination);
    }
    return true;
}

bool copyTree(const std::string& source, const std::string& destination, HXError* error)
{
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0)
        return fail(error, errno, source);
    // Symbolic links are recreated with the same target text, never followed.
    if (S_ISLNK(st.st_mode)) {
        // The spare 256 bytes cover a link that grew since lstat; readlink does not terminate the
        // string, so it is cut to the returned length.
        std::string target(size_t(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
        if (n < 0)
            return fail(error, errno, source);
        target.resize(size_t(n));
        if (::symlink(target.c_str(), destination.c_str()) != 0)
            return fail(error, errno, destination);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // Owner read, write and search are added so children can be created even inside a
        // read-only source folder. The exact bits are applied after the children are copied: 0555
        // is made as 0755 and then set to 0555.
        if (::mkdir(destination.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
            return fail(error, errno, destination);
        auto names = HXFileManager::defaultManager().contentsOfDirectoryAtPath(source, error);
        if (!names)
            return false;
        for (const auto& name : *names)
            if (!copyTree(source + "/" + name, destination + "/" + name, error))
                return false;
        ::chmod(destination.c_str(), st.st_mode & 07777);
        return true;
    }
    // FIFOs, sockets and device files are refused with ENOTSUP.
    if (!S_ISREG(st.st_mode))
        return fail(error, ENOTSUP, source);
    return copyFile(source, destination, st.st_mode, error);
}

// Depth-first: a directory's entries go before the directory itself, and lstat means a link to a
// folder is unlinked, not followed. The first failure stops the walk.
bool removeTree(const std::string& path, HXError* error)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return fail(error, errno, path);
    if (S_ISDIR(st.st_mode)) {
        auto names = HXFileManager::defaultManager().contentsOfDirectoryAtPath(path, error);
        if (!names)
            return false;
        for (const auto& name : *names)
            if (!removeTree(path + "/" + name, error))
                return false;
        if (::rmdir(path.c_str()) != 0)
            return fail(error, errno, path);
        return true;
    }
    if (::unlink(path.c_str()) != 0)
        return fail(error, errno, path);
    return true;
}

// Unset variables read as empty.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::string xdgFolder(const char* variable, const char* fallback)
{
    std::string value = environment(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    return HXString::stringByAppendingPathComponent(HXHomeDirectory(), fallback);
}

// A folder from $XDG_CONFIG_HOME/user-dirs.dirs (lines like XDG_VIDEOS_DIR="$HOME/Videos").
std::string userDirectory(const char* key, const char* fallback)
{
    // A missing file reads no lines and so gives the fallback.
    std::ifstream in(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        line = HXString::trimWhitespace(line);
        if (!HXString::hasPrefix(line, prefix))
            continue;
        std::string value = line.substr(prefix.size());
        // XDG_VIDEOS_DIR="$HOME/Videos" loses its quotes and "$HOME" becomes the home folder,
        // giving home plus "/Videos". Only the first line with an absolute result is used;
        // relative values are ignored.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (HXString::hasPrefix(value, "$HOME"))
            value = HXHomeDirectory() + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return HXString::stringByStandardizingPath(value);
    }
    return HXString::stringByAppendingPathComponent(HXHomeDirectory(), fallback);
}

} // namespace

HXFileManager& HXFileManager::defaultManager()
{
    // Created on first use and shared by all callers.
    static HXFileManager manager;
    return manager;
}

bool HXFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const
{
    struct stat st{};
    // stat follows symbolic links, so a dangling link counts as missing.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool HXFileManager::isDirectoryAtPath(const std::string& path) const
{
    bool directory = false;
    return fileExistsAtPath(path, &directory) && directory;
}

bool HXFileManager::isReadableFileAtPath(const std::string& path) const
{
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool HXFileManager::isWritableFileAtPath(const std::string& path) const
{
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

bool HXFileManager::isDeletableFileAtPath(const std::string& path) const
{
    struct stat st{};
    // The item itself is checked with lstat, so a dangling link is deletable. What decides is
    // write and search permission on the folder holding it, "." for a bare name.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    std::string parent = HXString::stringByDeletingLastPathComponent(path);
    if (parent.empty())
        parent = ".";
    return ::access(parent.c_str(), W_OK | X_OK) == 0;
}

bool HXFileManager::createDirectoryAtPath(
    const std::string& path, bool withIntermediateDirectories, HXError* error)
{
    if (path.empty())
        return fail(error, ENOENT, path);
    if (!withIntermediateDirectories) {
        // Without intermediates, an existing path is an error (EEXIST) from mkdir.
        if (::mkdir(path.c_str(), 0777) != 0)
            return fail(error, errno, path);
        return true;
    }
    // Builds the path one component at a time: "/a/b" tries "/a" and then "/a/b", and existing
    // components are accepted only if they are folders.
    std::string current = path.front() == '/' ? "/" : "";
    for (const auto& part : HXString::pathComponents(path)) {
        if (part == "/")
            continue;
        current = current.empty() ? part : HXString::stringByAppendingPathComponent(current, part);
        if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(error, errno, current);
        if (!isDirectoryAtPath(current))
            return fail(error, ENOTDIR, current);
    }
    return true;
}

bool HXFileManager::removeItemAtPath(const std::string& path, HXError* error)
{
    if (path.empty())
        return fail(error, ENOENT, path);
    return removeTree(path, error);
}

bool HXFileManager::moveItemAtPath(const std::string& source, const std::string& destination, HXError* error)
{
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0)
        return fail(error, errno, source);
    // Refuses to replace anything at the destination, even a dangling link.
    if (::lstat(destination.c_str(), &st) == 0)
        return fail(error, EEXIST, destination);
    // renameat2(RENAME_NOREPLACE) would close the window between the check and the rename, but is
    // not supported by every file system; a link-based move cannot handle folders.
    if (::rename(source.c_str(), destination.c_str()) == 0)
        return true;
    // Only a cross-file-system rename (EXDEV) falls back to copying.
    if (errno != EXDEV)
        return fail(error, errno, destination);
    // A partial copy is removed. The source is removed only after a complete copy; if that removal
    // fails, both trees remain and the error is reported.
    if (!copyTree(source, destination, error)) {
        removeTree(destination, nullptr);
        return false;
    }
    return removeTree(source, error);
}

bool HXFileManager::copyItemAtPath(const std::string& source, const std::string& destination, HXError* error)
{
    struct stat st{};
    if (::lstat(destination.c_str(), &st) == 0)
        return fail(error, EEXIST, destination);
    if (!copyTree(source, destination, error)) {
        // The destination was absent at the start, so whatever exists there after a failed copy is
        // removed.
        if (::lstat(destination.c_str(), &st) == 0)
            removeTree(destination, nullptr);
        return false;
    }
    return true;
}

std::optional<std::string> HXFileManager::contentsAtPath(const std::string& path, HXError* error) const
{
    // Reads the whole file into memory in 64 KiB chunks, retrying interrupted reads.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            fail(error, err, path);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return bytes;
}

bool HXFileManager::writeToFile(
    const std::string& path, std::string_view bytes, bool atomically, HXError* error)
{
    if (!atomically) {
        // Non-atomic writes truncate the target first, so a failure can leave it short.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(error, errno, path);
        bool ok = writeAll(fd, bytes);
        // errno is captured before close can overwrite it.
        int err = errno;
        if (::close(fd) != 0 && ok)
            ok = false, err = errno;
        return ok || fail(error, err, path);
    }

    // A temporary file beside the target, so that the rename stays within one file system.
    std::string folder = HXString::stringByDeletingLastPathComponent(path);
    if (folder.empty())
        folder = ".";
    std::string name = HXString::lastPathComponent(path);
    // "/a/clip.json" uses "/a/.clip.json.XXXXXX", whose Xs mkostemp replaces to make a unique
    // name.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno, path);
    // Keep the mode of the file being replaced; a new file gets the usual mode under the umask.
    struct stat st{};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so the old mask is restored at once; with 022 a
        // new file gets 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // mkostemp creates the file owner-only, hence fchmod; fsync puts the data on disk before the
    // rename makes it visible under the target name.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok)
        ok = false, err = errno;
    // rename replaces the target in one step, so readers see either the old or the new contents.
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false, err = errno;
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail(error, err, path);
    }
    // Make the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool HXFileManager::createFileExclusively(const std::string& path, std::string_view bytes, HXError* error)
{
    // Fails with EEXIST when the path exists; a partial file from a failed write is removed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, errno, path);
    bool ok = writeAll(fd, bytes);
    int err = errno;
    if (::close(fd) != 0 && ok)
        ok = false, err = errno;
    if (!ok) {
        ::unlink(path.c_str());
        return fail(error, err, path);
    }
    return true;
}

std::optional<std::vector<std::string>> HXFileManager::contentsOfDirectoryAtPath(
    const std::string& path, HXError* error) const
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        fail(error, errno, path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        // "." and ".." are left out, and names are sorted by byte value, giving a stable order for
        // the tree walks above.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<HXFileAttributes> HXFileManager::attributesOfItemAtPath(
    const std::string& path, HXError* error) const
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    HXFileAttributes attributes;
    // The link flag comes from lstat; the other fields describe the link's target when it
    // resolves, and the link itself otherwise.
    attributes.isSymbolicLink = S_ISLNK(st.st_mode);
    if (attributes.isSymbolicLink) {
        struct stat target{};
        if (::stat(path.c_str(), &target) == 0)
            st = target;
    }
    attributes.size = uint64_t(st.st_size);
    attributes.isDirectory = S_ISDIR(st.st_mode);
    attributes.permissions = st.st_mode & 07777;
    // 100 seconds and 500000000 nanoseconds give 100.5.
    attributes.modificationDate = HXDate::fromUnixTime(double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    return attributes;
}

std::optional<uint64_t> HXFileManager::fileSizeAtPath(const std::string& path) const
{
    // Called without an error object, so callers only learn that the item could not be read.
    auto attributes = attributesOfItemAtPath(path);
    if (!attributes)
        return std::nullopt;
    return attributes->size;
}

std::optional<HXDate> HXFileManager::modificationDateAtPath(const std::string& path) const
{
    auto attributes = attributesOfItemAtPath(path);
    if (!attributes)
        return std::nullopt;
    return attributes->modificationDate;
}

std::string HXFileManager::displayNameAtPath(const std::string& path) const
{
    // Only the last path component; no localization or extension hiding is applied.
    return HXString::lastPathComponent(path);
}

std::string HXFileManager::currentDirectoryPath() const
{
    std::string buffer(4096, '\0');
    // Doubles the buffer on ERANGE (4096, 8192, ...) and gives up with an empty string past 1 MiB
    // or on any other error.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    // Trims the unused zero padding after the returned path.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

bool HXFileManager::changeCurrentDirectoryPath(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

// ---- Special folders ----------------------------------------------------------------------------

std::string HXHomeDirectory()
{
    return HXString::stringByExpandingTildeInPath("~");
}

std::string HXTemporaryDirectory()
{
    // TMPDIR is used only when absolute; otherwise "/tmp".
    std::string value = environment("TMPDIR");
    if (!value.empty() && value.front() == '/')
        return HXString::stringByStandardizingPath(value);
    return "/tmp";
}

std::string HXUserConfigDirectory()
{
    // The program's own folder inside the XDG config base; the cache folder below follows the same
    // pattern.
    return xdgFolder("XDG_CONFIG_HOME", ".config") + "/movara-player";
}

std::string HXUserCacheDirectory()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache") + "/movara-player";
}

std::string HXMoviesDirectory()
{
    return userDirectory("XDG_VIDEOS_DIR", "Videos");
}

std::string HXDesktopDirectory()
{
    return userDirectory("XDG_DESKTOP_DIR", "Desktop");
}

std::vector<std::string> HXSearchPathForDirectoriesInDomains(
    unsigned directory, unsigned domainMask, bool expandTilde)
{
    std::vector<std::string> libraries;
    // The user domain comes first, then the local one, so the user's folder leads the result.
    if (domainMask & HXUserDomainMask) {
        std::string data = environment("XDG_DATA_HOME");
        // A relative or unset XDG_DATA_HOME falls back to ~/.local/share, with the tilde left
        // literal unless expandTilde is set.
        libraries.push_back(!data.empty() && data.front() == '/' ? data
                : expandTilde                                    ? HXHomeDirectory() + "/.local/share"
                                                                 : "~/.local/share");
    }
    if (domainMask & HXLocalDomainMask) {
        std::string dirs = environment("XDG_DATA_DIRS");
        // An unset XDG_DATA_DIRS takes the standard default list; relative entries are skipped.
        if (dirs.empty())
            dirs = "/usr/local/share:/usr/share";
        for (const auto& dir : HXString::componentsSeparatedByString(dirs, ":"))
            if (!dir.empty() && dir.front() == '/')
                libraries.push_back(HXString::stringByStandardizingPath(dir));
    }
    std::vector<std::string> result;
    for (const auto& library : libraries) {
        std::string path;
        // The library kinds map to the data folder itself, and application support to its
        // "Application Support" subfolder; any other kind yields nothing.
        switch (directory) {
        case HXLibraryDirectory:
        case HXAllLibrariesDirectory:
            path = library;
            break;
        case HXApplicationSupportDirectory:
            path = library + "/Application Support";
            break;
        default:
            continue;
        }
        // Duplicates keep their first position: "/usr/share:/usr/share" lists it once.
        if (std::find(result.begin(), result.end(), path) == result.end())
            result.push_back(path);
    }
    return result;
}
