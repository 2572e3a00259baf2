#pragma once
// MVDataReference: where media data lives — a file (by path), a URL, or bytes in memory.
//
// A value type. Two references are equal when they are of the same kind and name the same file (the
// standardised path), the same URL, or the very same memory block. The stored form of a file reference
// is an alias record ('alis') that holds the POSIX path and the relative position of the file to the
// movie that refers to it; a URL is stored as a NUL-terminated 'url ' entry.
//
// A file reference may hold its file open, as it was when the movie read it (MVHeldFile): the samples stay
// readable when the file is renamed, removed or replaced under its name, and a file another program wrote
// into since is known as such: nothing may be copied from it as if it still held the samples. The held file
// is not part of a reference's equality.
#include "platform/basekit/url.h"
#include "platform/mvkit/atoms/movie_file_description.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t MVAliasDataReferenceType = MVFourCC("alis");
inline constexpr uint32_t MVURLDataReferenceType = MVFourCC("url ");
inline constexpr uint32_t MVHandleDataReferenceType = MVFourCC("hndl");

// A file as the system has it: device, inode, size and time of the last write (nanoseconds).
using MVFileStamp = std::array<int64_t, 4>;
// Nothing when there is no such file.
std::optional<MVFileStamp> MVFileStampOfPath(const std::string& path);
std::optional<MVFileStamp> MVFileStampOfDescriptor(int fd);
// This program appended to a file (an update in place) and left what it held where it was: a file stamped
// `before` still holds those bytes now that it is stamped `after`.
void MVNoteFileAppended(const MVFileStamp& before, const MVFileStamp& after);
// Whether a file stamped `now` still holds what it held when it was stamped `then`: the same stamp, or one
// this program's own appends led to.
bool MVFileStillHolds(const MVFileStamp& then, const MVFileStamp& now);

// A file kept open for reading, with its stamp as it was when opened. Shared by the references that read
// from it; closed with the last of them.
class MVHeldFile {
public:
    // Nothing when the file cannot be opened.
    static std::shared_ptr<const MVHeldFile> open(const std::string& path);
    ~MVHeldFile();
    MVHeldFile(const MVHeldFile&) = delete;
    MVHeldFile& operator=(const MVHeldFile&) = delete;

    int descriptor() const { return _fd; }
    const MVFileStamp& stamp() const { return _stamp; }
    // Whether it still holds what it held when opened: written since by nothing but this program's appends.
    bool holdsWhatItHeld() const;
    // Whether `path` still leads to it, holding what it held: a reader by that name finds what it held.
    bool isUnder(const std::string& path) const;

private:
    MVHeldFile(int fd, const MVFileStamp& stamp)
        : _fd(fd)
        , _stamp(stamp)
    {
    }
    int _fd = -1;
    MVFileStamp _stamp {};
};

// Held files by path, shared among the media of a movie.
using MVHeldFiles = std::map<std::string, std::shared_ptr<const MVHeldFile>>;

class MVDataReference {
public:
    enum class Kind { None, File, URL, Memory, Other };

    MVDataReference() = default; // no reference (Kind::None)

    static MVDataReference dataReferenceWithReferenceToFile(const std::string& path);
    static MVDataReference dataReferenceWithReferenceToURL(const HXURL& url);
    // In-memory data; the block is shared, not copied, and may grow (samples appended to a media).
    static MVDataReference dataReferenceWithReferenceToData(std::shared_ptr<std::vector<uint8_t>> data);
    // A stored reference of the given type: 'alis' and 'url ' are decoded, any other type is kept as bytes.
    // `movieFilePath` resolves relative alias records (the path of the movie file holding the entry).
    static MVDataReference dataReferenceWithReference(
        const MVBytes& reference, uint32_t type, const std::string& movieFilePath = {});

    Kind kind() const { return _kind; }
    bool isNone() const { return _kind == Kind::None; }
    // 'alis' for files, 'url ' for URLs, 'hndl' for memory, else the stored type.
    uint32_t dataReferenceType() const;
    // The stored form: an alias record for a file (relative to `movieFilePath` when given), the URL text
    // with a trailing NUL for a URL, the raw bytes for others; empty for memory.
    MVBytes dataReference(const std::string& movieFilePath = {}) const;
    // The file path (file references and file URLs); empty otherwise.
    std::string referenceFilePath() const;
    std::optional<HXURL> referenceURL() const;
    const std::shared_ptr<std::vector<uint8_t>>& data() const { return _data; }

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    const std::string& MIMEType() const { return _mimeType; }
    void setMIMEType(const std::string& type) { _mimeType = type; }

    // File references: the network location the file was fetched from, when it is this program's copy of
    // one (a movie opened by its URL reads its samples from such a file). The person knows the media by
    // that location, not by the copy. Neither stored nor part of equality: a saved movie still refers to
    // the file.
    std::optional<HXURL> originURL() const;
    void setOriginURL(const HXURL& url);
    // The reference as the person knows it: one to the network location of a fetched file, else this one.
    MVDataReference sourceReference() const;

    // File references: the file, held open as it was when the movie read it (nothing when not known).
    const std::shared_ptr<const MVHeldFile>& heldFile() const { return _heldFile; }
    void setHeldFile(std::shared_ptr<const MVHeldFile> file) { _heldFile = std::move(file); }

    bool operator==(const MVDataReference& other) const;

private:
    Kind _kind = Kind::None;
    std::string _path; // files: standardised absolute path
    std::string _url; // URLs: absolute string
    std::shared_ptr<std::vector<uint8_t>> _data;
    uint32_t _otherType = 0;
    MVBytes _otherBytes;
    std::string _name;
    std::string _mimeType;
    std::string _originURL; // absolute string; empty when none
    std::shared_ptr<const MVHeldFile> _heldFile;
};

// Alias records of file references. The record carries the file name, the absolute path in both the
// colon-separated form (tag 2) and the POSIX form (tag 18), and the number of folder levels from the
// movie's folder up to the common ancestor and from there down to the file, so a reader can find the
// file relative to the movie first.
MVBytes MVAliasRecordForPath(const std::string& path, const std::string& movieFilePath = {});
// The path an alias record leads to: the relative position when `movieFilePath` is given and the file
// exists there, else the absolute path. Empty when the record cannot be read.
std::string MVPathFromAliasRecord(const MVBytes& record, const std::string& movieFilePath = {});
