/*
 * Non-blocking stream sockets over loopback TCP or Unix-domain paths, driven by the main
 * HXRunLoop. HXSocketConnection registers its descriptor with the run loop, keeps bytes the socket
 * cannot take yet in a write buffer, and reports data, drained output, errors and close through
 * callbacks; updateInterest keeps the run loop's event mask in step with pausing, connect progress
 * and pending output. HXSocketListener accepts connections the same way, wraps each one as a
 * connection, can refuse Unix-domain peers of another uid, and backs off briefly when out of
 * descriptors. Both live in shared_ptrs and their run-loop handlers capture weak pointers, so an
 * object already released gets no event.
 */
#include "platform/basekit/socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Size of the stack buffer used by each recv.
constexpr size_t kReadChunk = 64 * 1024;
// At most 16 reads of 64 KiB, 1 MiB per pass; data left over keeps the descriptor readable, so the
// next pass goes on.
constexpr int kReadsPerPass = 16; // then other sources get their turn

// Always false, so failing paths can return its result directly.
bool report(HXError* error, const HXError& e)
{
    if (error)
        *error = e;
    return false;
}

// For descriptors made elsewhere, which lack the flags sockets made here get from SOCK_NONBLOCK
// and SOCK_CLOEXEC; F_SETFD sets FD_CLOEXEC as the descriptor's only flag.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

sockaddr_in loopbackAddress(uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool unixAddress(const std::string& path, sockaddr_un& address, HXError* error)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The path must be non-empty and shorter than sun_path, leaving room for the terminator the
    // zeroed address already holds.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return report(error, HXError::posix(ENAMETOOLONG, path));
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

// MARK: HXSocketConnection

HXSocketConnection::HXSocketConnection(int fd, bool unixDomain, bool connected)
    : _fd(fd)
    , _unixDomain(unixDomain)
    , _connected(connected)
{
}

// Closing here runs no callbacks.
HXSocketConnection::~HXSocketConnection()
{
    close();
}

std::shared_ptr<HXSocketConnection> HXSocketConnection::connectToLocalPort(uint16_t port, HXError* error)
{
    // Non-blocking, so a TCP connect can return before it completes.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report(error, HXError::posix(errno, "socket"));
        return nullptr;
    }
    // Small writes go out without Nagle's delay; a failure to set it is ignored.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address = loopbackAddress(port);
    bool connected = true;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS means still connecting; handleEvents finishes the connect when the socket
        // turns writable.
        if (errno != EINPROGRESS) {
            report(error, HXError::posix(errno, "127.0.0.1:" + std::to_string(port)));
            ::close(fd);
            return nullptr;
        }
        connected = false;
    }
    // start comes after make_shared because weak_from_this is empty until a shared_ptr owns the
    // object.
    auto connection = std::make_shared<HXSocketConnection>(fd, false, connected);
    connection->start();
    return connection;
}

std::shared_ptr<HXSocketConnection> HXSocketConnection::connectToPath(const std::string& path, HXError* error)
{
    sockaddr_un address{};
    if (!unixAddress(path, address, error))
        return nullptr;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report(error, HXError::posix(errno, "socket"));
        return nullptr;
    }
    // A Unix-domain connect completes at once or fails at once (EAGAIN: the listener's backlog is full).
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        report(error, HXError::posix(errno, path));
        ::close(fd);
        return nullptr;
    }
    auto connection = std::make_shared<HXSocketConnection>(fd, true, true);
    connection->start();
    return connection;
}

// Takes ownership of `fd`; a negative one gives null.
std::shared_ptr<HXSocketConnection> HXSocketConnection::withFileDescriptor(int fd, bool isUnixDomain)
{
    if (fd < 0)
        return nullptr;
    setNonBlocking(fd);
    if (!isUnixDomain) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    auto connection = std::make_shared<HXSocketConnection>(fd, isUnixDomain, true);
    connection->start();
    return connection;
}

void HXSocketConnection::start()
{
    // The handler holds only a weak pointer, so the run loop does not keep the connection alive.
    std::weak_ptr<HXSocketConnection> weak = weak_from_this();
    _source
        = HXRunLoop::main().addFileDescriptor(_fd, HXFileDescriptorReadable, [weak](int, uint32_t events) {
              if (auto self = weak.lock())
                  self->handleEvents(events);
          });
    // Sets the real mask, e.g. adding writable while a connect is pending.
    updateInterest();
}

void HXSocketConnection::updateInterest()
{
    if (_fd < 0 || !_source)
        return;
    // Readable unless paused; writable only while connecting or while output waits, e.g. paused
    // with 10 bytes buffered asks for writable alone, so an idle socket does not wake the loop
    // without end.
    uint32_t events = _readingPaused ? 0u : uint32_t(HXFileDescriptorReadable);
    if (!_connected || bufferedWriteSize() > 0)
        events |= HXFileDescriptorWritable;
    HXRunLoop::main().setFileDescriptorEvents(_source, events);
}

void HXSocketConnection::handleEvents(uint32_t events)
{
    // Keeps this object alive even if a callback drops the last outside reference.
    auto self = shared_from_this();
    if (_fd < 0)
        return;
    if (!_connected) {
        // SO_ERROR holds the outcome of the non-blocking connect.
        int err = 0;
        socklen_t length = sizeof err;
        ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &err, &length);
        if (err != 0) {
            fail(HXError::posix(err, "127.0.0.1:" + std::to_string(remotePort())));
            return;
        }
        // No error and not writable: the connect is still going, so wait for a later event.
        if (!(events & HXFileDescriptorWritable))
            return;
        _connected = true;
    }
    if (events & HXFileDescriptorWritable)
        handleWritable();
    // handleWritable may have closed the connection, so the descriptor is checked again.
    if (_fd >= 0 && (events & HXFileDescriptorReadable) && !_readingPaused)
        handleReadable();
    // Callbacks may have written, paused or closed; the mask follows them.
    updateInterest();
}

void HXSocketConnection::handleReadable()
{
    char buffer[kReadChunk];
    for (int i = 0; i < kReadsPerPass && _fd >= 0; ++i) {
        ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (auto callback = onData)
                callback(std::string_view(buffer, size_t(n)));
            // A callback that pauses reading stops delivery at once, within the same pass.
            if (_readingPaused)
                return;
            continue;
        }
        // A zero-byte read is the peer's orderly shutdown.
        if (n == 0) {
            ended();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        fail(HXError::posix(errno, "recv"));
        return;
    }
}

void HXSocketConnection::handleWritable()
{
    while (_fd >= 0 && bufferedWriteSize() > 0) {
        // MSG_NOSIGNAL turns a broken pipe into EPIPE instead of SIGPIPE.
        ssize_t n = ::send(_fd, _writeBuffer.data() + _writeOffset, bufferedWriteSize(), MSG_NOSIGNAL);
        if (n > 0) {
            _writeOffset += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A send that returns 0 is treated as EPIPE.
        fail(HXError::posix(n < 0 ? errno : EPIPE, "send"));
        return;
    }
    if (_fd < 0)
        return;
    // The whole buffer went out, so its storage is reset.
    _writeBuffer.clear();
    _writeOffset = 0;
    // A pending closeAfterWriting closes here, and onWritten is not called.
    if (_closeAfterWriting) {
        close();
        return;
    }
    // Only runs after the buffer drains in this handler; write() never calls it.
    if (auto callback = onWritten)
        callback();
}

// False only when the connection is closed; otherwise every byte is taken, sent now or buffered.
bool HXSocketConnection::write(std::string_view bytes)
{
    if (_fd < 0)
        return false;
    // The sent prefix is dropped only when it is over 64 KiB and over half the buffer, e.g. offset
    // 70000 of 100000 is erased, offset 70000 of 200000 is kept.
    if (_writeOffset > 65536 && _writeOffset * 2 > _writeBuffer.size()) {
        _writeBuffer.erase(0, _writeOffset);
        _writeOffset = 0;
    }
    _writeBuffer.append(bytes);
    // While connecting, bytes only wait in the buffer; they go out once the connect completes and
    // writable fires.
    if (_connected) {
        // Whatever the socket takes now; errors are left to the next pass, so no callback runs inside
        // write().
        while (bufferedWriteSize() > 0) {
            ssize_t n = ::send(_fd, _writeBuffer.data() + _writeOffset, bufferedWriteSize(), MSG_NOSIGNAL);
            if (n > 0)
                _writeOffset += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        if (bufferedWriteSize() == 0) {
            _writeBuffer.clear();
            _writeOffset = 0;
        }
    }
    // Adds writable interest when bytes are left over.
    updateInterest();
    return true;
}

void HXSocketConnection::close()
{
    // The source goes before the descriptor is closed, so the run loop never watches a closed or
    // reused descriptor; calling close again does nothing.
    if (_source) {
        HXRunLoop::main().removeSource(_source);
        _source = 0;
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    _writeBuffer.clear();
    _writeOffset = 0;
    // The callbacks may hold whoever holds this connection; let go of them. (Callbacks are always run
    // from copies, so one may close the connection while it runs.)
    onData = nullptr;
    onError = nullptr;
    onClose = nullptr;
    onWritten = nullptr;
}

void HXSocketConnection::closeAfterWriting()
{
    if (_fd < 0)
        return;
    // With nothing pending it closes now; otherwise reading goes on until the buffer drains.
    if (bufferedWriteSize() == 0) {
        close();
        return;
    }
    _closeAfterWriting = true;
    updateInterest();
}

void HXSocketConnection::fail(const HXError& error)
{
    // Callbacks are copied before close clears them; onError runs before onClose.
    auto self = shared_from_this();
    auto errorCallback = onError;
    auto closeCallback = onClose;
    close();
    if (errorCallback)
        errorCallback(error);
    if (closeCallback)
        closeCallback();
}

void HXSocketConnection::ended()
{
    auto self = shared_from_this();
    // The peer will not send more; hand it what is still buffered if it takes it now, then end.
    if (bufferedWriteSize() > 0)
        ::send(_fd, _writeBuffer.data() + _writeOffset, bufferedWriteSize(), MSG_NOSIGNAL | MSG_DONTWAIT);
    auto closeCallback = onClose;
    close();
    if (closeCallback)
        closeCallback();
}

void HXSocketConnection::setReadingPaused(bool paused)
{
    // Without readable interest, incoming data stays in the kernel's buffer.
    _readingPaused = paused;
    updateInterest();
}

std::optional<HXPeerCredentials> HXSocketConnection::peerCredentials() const
{
    if (_fd < 0 || !_unixDomain)
        return std::nullopt;
    ucred credentials {};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the peer's pid, uid and gid as they were at connect time; it only applies
    // to Unix-domain sockets.
    if (::getsockopt(_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return HXPeerCredentials { int(credentials.pid), unsigned(credentials.uid), unsigned(credentials.gid) };
}

uint16_t HXSocketConnection::localPort() const
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    // 0 for Unix-domain or closed sockets and when the lookup fails.
    if (_fd < 0 || _unixDomain || ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

uint16_t HXSocketConnection::remotePort() const
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (_fd < 0 || _unixDomain || ::getpeername(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// MARK: HXSocketListener

HXSocketListener::HXSocketListener(int fd, uint16_t port, std::string path)
    : _fd(fd)
    , _port(port)
    , _path(std::move(path))
{
}

HXSocketListener::~HXSocketListener()
{
    close();
}

// Port 0 lets the kernel choose; the port actually bound is read back with getsockname and kept.
std::shared_ptr<HXSocketListener> HXSocketListener::listenOnLocalPort(
    uint16_t port, int backlog, HXError* error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report(error, HXError::posix(errno, "socket"));
        return nullptr;
    }
    // SO_REUSEADDR allows binding a port whose old connections are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopbackAddress(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Reports the errno of whichever step failed, naming the requested port.
        report(error, HXError::posix(errno, "127.0.0.1:" + std::to_string(port)));
        ::close(fd);
        return nullptr;
    }
    auto listener = std::make_shared<HXSocketListener>(fd, ntohs(address.sin_port), std::string());
    listener->start();
    return listener;
}

std::shared_ptr<HXSocketListener> HXSocketListener::listenOnPath(
    const std::string& path, int backlog, HXError* error)
{
    sockaddr_un address{};
    if (!unixAddress(path, address, error))
        return nullptr;
    struct stat st { };
    // lstat does not follow a symlink at the path; a path that is not a socket is reported as
    // EEXIST and left alone.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            report(error, HXError::posix(EEXIST, path));
            return nullptr;
        }
        // A socket file: in use when something accepts on it, else left over by a listener that died.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int result
            = probe >= 0 ? ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
        int err = errno;
        if (probe >= 0)
            ::close(probe);
        // A successful probe means a live listener (EADDRINUSE); only ECONNREFUSED proves a stale
        // file, which is unlinked; any other error, e.g. EACCES, is reported.
        if (result == 0 || err != ECONNREFUSED) {
            report(error, HXError::posix(result == 0 ? EADDRINUSE : err, path));
            return nullptr;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report(error, HXError::posix(errno, "socket"));
        return nullptr;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        report(error, HXError::posix(errno, path));
        ::close(fd);
        return nullptr;
    }
    // The mode is set before listen, so no connection can be made while the file still has umask
    // permissions.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
        report(error, HXError::posix(errno, path));
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    auto listener = std::make_shared<HXSocketListener>(fd, 0, path);
    // Device and inode let close tell this file from one made later at the same path.
    if (::lstat(path.c_str(), &st) == 0) {
        listener->_device = uint64_t(st.st_dev);
        listener->_inode = uint64_t(st.st_ino);
    }
    listener->start();
    return listener;
}

void HXSocketListener::start()
{
    std::weak_ptr<HXSocketListener> weak = weak_from_this();
    // Only readable interest at first; updateInterest changes it on pause or back-off.
    _source = HXRunLoop::main().addFileDescriptor(_fd, HXFileDescriptorReadable, [weak](int, uint32_t) {
        if (auto self = weak.lock())
            self->handleReadable();
    });
}

void HXSocketListener::handleReadable()
{
    auto self = shared_from_this();
    while (_fd >= 0) {
        // Checked before each accept because onAccept may pause accepting.
        if (_acceptingPaused || _resting)
            return;
        int fd = ::accept4(_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // EINTR and aborted connections are retried; an aborted connection has already left
            // the queue.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the backlog; the listening socket stays readable, so asking
                // again at once would spin. Try again when some descriptors may have been given back.
                HXLog("HXSocketListener: accept failed: " + HXError::posix(errno).localizedDescription()
                    + "; trying again shortly");
                // Readable interest is dropped; the delayed block restores it after 0.25 s, and
                // close cancels that block through the `this` key.
                _resting = true;
                updateInterest();
                std::weak_ptr<HXSocketListener> weak = weak_from_this();
                HXRunLoop::main().performAfterDelay(this, 0.25,
                    [weak] {
                        if (auto self = weak.lock()) {
                            self->_resting = false;
                            self->updateInterest();
                        }
                    },
                    { HXRunLoopCommonModes });
                return;
            }
            // EAGAIN means the queue is empty, the normal end of the loop.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                HXLog("HXSocketListener: accept failed: " + HXError::posix(errno).localizedDescription());
            return;
        }
        auto connection = withFileDescriptor(fd);
        // The uid check applies only to path listeners; TCP connections are not checked.
        if (_allowedPeerUID && !_path.empty()) {
            auto credentials = connection->peerCredentials();
            if (!credentials || credentials->uid != *_allowedPeerUID) {
                HXLog("HXSocketListener: refused a connection on " + _path + " from uid "
                    + (credentials ? std::to_string(credentials->uid) : std::string("unknown")));
                connection->close();
                continue;
            }
        }
        // With no onAccept, each connection is closed at once.
        if (auto callback = onAccept)
            callback(std::move(connection));
        else
            connection->close();
    }
}

void HXSocketListener::setAcceptingPaused(bool paused)
{
    // Setting the same value does nothing.
    if (_acceptingPaused == paused)
        return;
    _acceptingPaused = paused;
    updateInterest();
}

void HXSocketListener::updateInterest()
{
    if (_source)
        HXRunLoop::main().setFileDescriptorEvents(
            _source, _acceptingPaused || _resting ? 0u : uint32_t(HXFileDescriptorReadable));
}

std::shared_ptr<HXSocketConnection> HXSocketListener::withFileDescriptor(int fd) const
{
    // A connection is Unix-domain exactly when this listener has a path.
    return HXSocketConnection::withFileDescriptor(fd, !_path.empty());
}

void HXSocketListener::close()
{
    // Cancels a pending back-off so it cannot run after close.
    HXRunLoop::main().cancelPerformRequests(this);
    if (_source) {
        HXRunLoop::main().removeSource(_source);
        _source = 0;
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
        // Remove the socket file only while it is still the one this listener made.
        struct stat st { };
        if (!_path.empty() && ::lstat(_path.c_str(), &st) == 0 && uint64_t(st.st_dev) == _device
            && uint64_t(st.st_ino) == _inode)
            ::unlink(_path.c_str());
    }
    // Releases the callback and whatever it captured.
    onAccept = nullptr;
}
