/*
 * Identifies files by stamps (device, inode, size and nanosecond modification time) and keeps a
 * process-wide, locked record of the stamps this program's own appends led from, so a file that
 * only grew through those appends still counts as holding its earlier bytes. Held files keep an
 * open descriptor with the stamp taken at opening and check against that record later. Data
 * references wrap a file path, a URL, shared bytes in memory, or any other type's raw bytes; file
 * references are written as alias records resolved against the movie's path, and URL references as
 * NUL-terminated text.
 */
#include "platform/mvkit/data_reference.h"

#include "platform/mvkit/atoms/alias_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Makes the path absolute and lexically normal without touching symlinks; with cwd /x, "a/../b"
// becomes /x/b. When making it absolute fails the path is only normalised.
std::string standardPath(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec)
        p = path;
    return p.lexically_normal().string();
}

MVFileStamp stampOf(const struct stat& st)
{
    // Nanoseconds from the modification time: 5 s and 7 ns give 5000000007.
    return { int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_size),
        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

// The stamps this program's appends led from: after → before.
std::mutex appendsLock;
std::map<MVFileStamp, MVFileStamp>& appends()
{
    // Maps a stamp after an append to the stamp before it; recording the same after-stamp again
    // overwrites its link.
    static std::map<MVFileStamp, MVFileStamp> map;
    return map;
}

} // namespace

std::optional<MVFileStamp> MVFileStampOfPath(const std::string& path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<MVFileStamp> MVFileStampOfDescriptor(int fd)
{
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

void MVNoteFileAppended(const MVFileStamp& before, const MVFileStamp& after)
{
    // A file that kept its size and time (nothing written) needs no link, and one that shrank was not
    // appended to.
    if (before == after || before[0] != after[0] || before[1] != after[1] || after[2] < before[2])
        return;
    std::lock_guard lock(appendsLock);
    appends()[after] = before;
}

bool MVFileStillHolds(const MVFileStamp& then, const MVFileStamp& now)
{
    std::lock_guard lock(appendsLock);
    const auto& links = appends();
    MVFileStamp at = now;
    // Each link goes to a smaller or equal size; the count bounds a walk however the links lie.
    for (size_t steps = 0; steps <= links.size(); ++steps) {
        if (at == then)
            return true;
        auto it = links.find(at);
        if (it == links.end())
            return false;
        at = it->second;
    }
    return false;
}

std::shared_ptr<const MVHeldFile> MVHeldFile::open(const std::string& path)
{
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto stamp = MVFileStampOfDescriptor(fd);
    struct stat st { };
    // Only a regular file holds samples at fixed places.
    if (!stamp || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const MVHeldFile>(new MVHeldFile(fd, *stamp));
}

MVHeldFile::~MVHeldFile()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool MVHeldFile::holdsWhatItHeld() const
{
    auto now = MVFileStampOfDescriptor(_fd);
    // Compares the open descriptor, so it follows the file even after it is renamed.
    return now && MVFileStillHolds(_stamp, *now);
}

bool MVHeldFile::isUnder(const std::string& path) const
{
    // Goes by what the path names now, so a different file put at the path fails the inode check.
    auto now = MVFileStampOfPath(path);
    return now && MVFileStillHolds(_stamp, *now);
}

// Alias records are laid out by the atom layer; these add the model's path rules.
MVBytes MVAliasRecordForPath(const std::string& path, const std::string& movieFilePath)
{
    std::string target = standardPath(path);
    // Without a movie path, the target serves as its own base.
    std::string from = movieFilePath.empty() ? target : standardPath(movieFilePath);
    return MVSerializeAliasRecord(MVMakeAliasRecord(target, from));
}

std::string MVPathFromAliasRecord(const MVBytes& record, const std::string& movieFilePath)
{
    // The record is wrapped as an alias entry so the generic resolver can be reused; unresolvable
    // records give an empty path.
    MVDataReferenceEntry entry;
    entry.type = MVAliasDataReferenceType;
    entry.flags = 0;
    entry.data = record;
    auto path
        = MVResolveDataReference(entry, movieFilePath.empty() ? std::string() : standardPath(movieFilePath));
    return path ? *path : std::string();
}

MVDataReference MVDataReference::dataReferenceWithReferenceToFile(const std::string& path)
{
    MVDataReference r;
    r._kind = Kind::File;
    r._path = standardPath(path);
    // The display name is the last path component of the standardised path.
    r._name = fs::path(r._path).filename().string();
    return r;
}

MVDataReference MVDataReference::dataReferenceWithReferenceToURL(const HXURL& url)
{
    // File URLs become file references, so a file is described the same way whichever way it
    // arrived.
    if (url.isFileURL())
        return dataReferenceWithReferenceToFile(url.path());
    MVDataReference r;
    r._kind = Kind::URL;
    r._url = url.absoluteString();
    r._name = url.lastPathComponent();
    return r;
}

MVDataReference MVDataReference::dataReferenceWithReferenceToData(std::shared_ptr<std::vector<uint8_t>> data)
{
    MVDataReference r;
    r._kind = Kind::Memory;
    // A null buffer is replaced with an empty one, so memory references always hold data.
    r._data = data ? std::move(data) : std::make_shared<std::vector<uint8_t>>();
    return r;
}

MVDataReference MVDataReference::dataReferenceWithReference(
    const MVBytes& reference, uint32_t type, const std::string& movieFilePath)
{
    if (type == MVAliasDataReferenceType) {
        std::string path = MVPathFromAliasRecord(reference, movieFilePath);
        if (!path.empty())
            return dataReferenceWithReferenceToFile(path);
    } else if (type == MVURLDataReferenceType) {
        std::string text(reference.begin(), reference.end());
        // URL text ends at its first NUL, matching the terminator this class writes.
        text = text.substr(0, text.find('\0'));
        if (auto url = HXURL::URLWithString(text)) {
            if (!url->isFileURL() && url->scheme().empty() && !movieFilePath.empty()) {
                // A relative URL names a file beside the movie.
                return dataReferenceWithReferenceToFile(
                    (fs::path(standardPath(movieFilePath)).parent_path() / url->path()).string());
            }
            return dataReferenceWithReferenceToURL(*url);
        }
    }
    // Unresolved aliases, unparsable URLs and other types keep their type and bytes, so writing
    // them back gives them unchanged.
    MVDataReference r;
    r._kind = Kind::Other;
    r._otherType = type;
    r._otherBytes = reference;
    return r;
}

uint32_t MVDataReference::dataReferenceType() const
{
    switch (_kind) {
    case Kind::File:
        return MVAliasDataReferenceType;
    case Kind::URL:
        return MVURLDataReferenceType;
    case Kind::Memory:
        return MVHandleDataReferenceType;
    case Kind::Other:
        return _otherType;
    case Kind::None:
        break;
    }
    // A reference of no kind has type 0.
    return 0;
}

MVBytes MVDataReference::dataReference(const std::string& movieFilePath) const
{
    switch (_kind) {
    case Kind::File:
        return MVAliasRecordForPath(_path, movieFilePath);
    case Kind::URL: {
        MVBytes b(_url.begin(), _url.end());
        // The terminating NUL is what the reader cuts the text at.
        b.push_back(0);
        return b;
    }
    case Kind::Other:
        return _otherBytes;
    default:
        // Memory and empty references give no bytes.
        return {};
    }
}

std::string MVDataReference::referenceFilePath() const
{
    return _kind == Kind::File ? _path : std::string();
}

std::optional<HXURL> MVDataReference::referenceURL() const
{
    if (_kind == Kind::File)
        return HXURL::fileURLWithPath(_path);
    if (_kind == Kind::URL)
        return HXURL::URLWithString(_url);
    return std::nullopt;
}

std::optional<HXURL> MVDataReference::originURL() const
{
    // Only file references carry an origin; setOriginURL ignores the others.
    if (_kind != Kind::File || _originURL.empty())
        return std::nullopt;
    return HXURL::URLWithString(_originURL);
}

void MVDataReference::setOriginURL(const HXURL& url)
{
    if (_kind == Kind::File)
        _originURL = url.absoluteString();
}

MVDataReference MVDataReference::sourceReference() const
{
    auto origin = originURL();
    if (!origin)
        return *this;
    // Named after the location (the copy's own name is a number of the cache's).
    auto reference = dataReferenceWithReferenceToURL(*origin);
    // The MIME type is carried over to the reference built from the origin.
    reference.setMIMEType(_mimeType);
    return reference;
}

bool MVDataReference::operator==(const MVDataReference& other) const
{
    // Names, origin URLs and MIME types are not compared.
    if (_kind != other._kind)
        return false;
    switch (_kind) {
    case Kind::None:
        return true;
    case Kind::File:
        return _path == other._path;
    case Kind::URL:
        return _url == other._url;
    case Kind::Memory:
        // Memory references are equal only when they share the same buffer, not when their bytes
        // match.
        return _data == other._data;
    case Kind::Other:
        return _otherType == other._otherType && _otherBytes == other._otherBytes;
    }
    return false;
}
