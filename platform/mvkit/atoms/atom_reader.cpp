/*
 * Gives random access to a movie's bytes and reads the atom structure inside them. A source is
 * either an open file, read piecewise with pread and closed when the source is destroyed, or a
 * borrowed memory span. openFile accepts only regular files and turns blocking back on before
 * handing the descriptor to FileSource. MVReadAtomHeader decodes one header against the bytes left
 * in its parent. MVAtomIterator calls it on the remainder of a payload and advances by each
 * child's full size.
 */
#include "platform/mvkit/atoms/atom_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class FileSource final : public MVByteSource {
public:
    FileSource(int fd, uint64_t size)
        : _fd(fd)
        , _size(size)
    {
    }
    ~FileSource() override { ::close(_fd); }
    uint64_t size() const override { return _size; }
    bool read(uint64_t offset, void* into, size_t length) const override
    {
        // The check is written as length > size - offset so that offset + length cannot wrap; with
        // size 100, offset 90 and length 20, it compares 20 > 10 and fails without reading.
        if (offset > _size || length > _size - offset)
            return false;
        auto* p = static_cast<uint8_t*>(into);
        // pread may return fewer bytes than asked, so the loop resumes at the advanced offset.
        // EINTR is retried, and a return of 0 (end of file reached first) or another error fails
        // the whole read.
        while (length > 0) {
            ssize_t n = ::pread(_fd, p, length, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            offset += uint64_t(n);
            length -= size_t(n);
        }
        return true;
    }

private:
    int _fd;
    uint64_t _size;
};

class MemorySource final : public MVByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes)
        : _bytes(bytes)
    {
    }
    uint64_t size() const override { return _bytes.size(); }
    bool read(uint64_t offset, void* into, size_t length) const override
    {
        if (offset > _bytes.size() || length > _bytes.size() - offset)
            return false;
        // A zero length is accepted even when offset equals the size, and no copy is made.
        if (length)
            std::memcpy(into, _bytes.data() + offset, length);
        return true;
    }

private:
    std::span<const uint8_t> _bytes;
};

} // namespace

std::unique_ptr<MVByteSource> MVByteSource::openFile(const std::string& path, HXError* outError)
{
    // Not blocking: opening a named pipe would otherwise wait for a writer that may never come.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (outError)
            *outError = HXError::posix(errno, path);
        return nullptr;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        if (outError)
            *outError = HXError::posix(err, path);
        return nullptr;
    }
    // Only a regular file has its bytes at fixed places; a folder, a pipe or a device is no movie file.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (outError) {
            if (S_ISDIR(st.st_mode))
                *outError = HXError::posix(EISDIR, path);
            else {
                *outError = HXError::withDescription(HXOSStatusErrorDomain, -2048,
                    "The file " + path + " is not a movie file: it is a pipe or a device, not a file.");
                outError->userInfo()[HXFilePathErrorKey] = path;
            }
        }
        return nullptr;
    }
    // The descriptor was opened non-blocking only for the open itself; clearing the flag makes
    // later preads block normally. A failed F_GETFL leaves the flags as they are.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<FileSource>(fd, uint64_t(st.st_size));
}

std::unique_ptr<MVByteSource> MVByteSource::fromMemory(std::span<const uint8_t> bytes)
{
    return std::make_unique<MemorySource>(bytes);
}

std::optional<MVAtomHeader> MVReadAtomHeader(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    MVByteReader r(bytes);
    MVAtomHeader h;
    uint32_t size32 = r.u32();
    h.type = r.u32();
    // A stored size of 1 means a 64-bit size follows the type, making the header 16 bytes. A
    // stored size of 0 makes the atom take every remaining byte of the parent.
    if (size32 == 1) {
        if (bytes.size() < 16)
            return std::nullopt;
        h.size = r.u64();
        h.headerSize = 16;
    } else if (size32 == 0) {
        h.size = bytes.size();
        h.sizeToEnd = true;
    } else {
        h.size = size32;
    }
    // A 64-bit size of 12 is rejected because it is smaller than its own 16-byte header. Any size
    // larger than the bytes left would run past the parent.
    if (h.size < h.headerSize || h.size > bytes.size())
        return std::nullopt;
    return h;
}

std::optional<MVAtomIterator::Child> MVAtomIterator::next()
{
    auto h = MVReadAtomHeader(_payload.subspan(_pos));
    if (!h)
        return std::nullopt;
    // MVReadAtomHeader guarantees headerSize <= size <= remaining bytes, so both subspans stay in
    // range. An 8-byte child gets an empty payload. A size-to-end child uses up the rest, so the
    // following call sees an empty span and returns nullopt.
    Child c { *h, _payload.subspan(_pos + h->headerSize, size_t(h->payloadSize())) };
    _pos += size_t(h->size);
    return c;
}

HXError MVMovieFileError(MVMovieFileStatus status, const std::string& description)
{
    return HXError::withDescription(HXOSStatusErrorDomain, status, description);
}
