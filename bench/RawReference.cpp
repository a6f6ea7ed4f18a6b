/*
 * Measures what plain loopback TCP and fsync'd file creates cost. The two network measurements
 * connect a socket pair first and then fork a child, which inherits the listener, accepts and
 * serves while the parent drives the traffic and keeps the time. The child reports back through
 * the socket and its exit status, so success needs both the expected bytes and a successful Join.
 * Written files are compared with the seeded pattern only after the clock has stopped.
 */
#include "bench/RawReference.h"

#include "bench/ContentHash.h"
#include "bench/LatencySamples.h"
#include "bench/ResultLine.h"
#include "bench/TestPattern.h"
#include "bench/LoadGenerator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSec = 30;
constexpr uint64_t kSeed = 1;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        // -1 stands for no descriptor: a failed open, or one already given up by Close.
        if (fd >= 0)
            close(fd);
    }
    // Two copies would close the same number twice, the second time perhaps hitting a descriptor
    // opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

    // Closes early and reports the result, which the destructor has no way to do. The member turns
    // to -1 first, so the destructor leaves the number alone.
    bool Close()
    {
        int closing = fd;
        fd = -1;
        return close(closing) == 0;
    }

private:
    int fd;
};

void Tune(int fd)
{
    int one = 1;
    // Without this a small message could wait for the acknowledgement of an earlier one, and the
    // ping-pong times would show that delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval timeout = {kTimeoutSec, 0};
    // A recv or send that waits longer fails with EAGAIN, which SendAll and RecvUpTo pass on as an
    // error, so a silent peer ends the measurement in failure.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// A listening socket on 127.0.0.1 and a connection to it; the accepted end
// comes from Accept on the serving thread.
class LoopbackPair {
public:
    LoopbackPair() : listener(socket(AF_INET, SOCK_STREAM, 0)), client(socket(AF_INET, SOCK_STREAM, 0)) {}

    // Needs no accept on the other side yet: the kernel completes the handshake and queues the
    // connection on the listener. That is why callers can connect first, fork, and let the child
    // pick the connection up with Accept.
    bool Connect()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still 0 at bind, so the system picks one; getsockname then writes the chosen
        // port into address for the connect below.
        if (listener.get() < 0 || client.get() < 0 ||
            bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener.get(), 1) != 0 ||
            getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        Tune(client.get());
        return connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    int Accept()
    {
        int fd = accept(listener.get(), nullptr, nullptr);
        if (fd >= 0)
            Tune(fd);
        return fd;
    }

    int client_fd() const { return client.get(); }

private:
    Descriptor listener;
    Descriptor client;
};

bool SendAll(int fd, const char* data, size_t count)
{
    while (count > 0) {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; a SIGPIPE would end the
        // process before it could report anything.
        ssize_t sent = send(fd, data, count, MSG_NOSIGNAL);
        if (sent <= 0 && errno != EINTR)
            return false;
        if (sent > 0) {
            // A send may take only part of the data; the next one starts at the first byte not yet
            // taken.
            data += sent;
            count -= static_cast<size_t>(sent);
        }
    }
    return true;
}

// Reads up to count bytes, fewer only at the end of the stream; -1 on error.
ssize_t RecvUpTo(int fd, char* data, size_t count)
{
    size_t got = 0;
    while (got < count) {
        ssize_t piece = recv(fd, data + got, count - got, 0);
        if (piece == 0)
            break;
        if (piece < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += static_cast<size_t>(piece);
    }
    return static_cast<ssize_t>(got);
}

// Runs the serving end in a child process, as the server is one, so the
// reference pays the same cross-process wake-ups; waits for it with Join.
class ServingProcess {
public:
    template <typename Body>
    explicit ServingProcess(Body body) : pid(fork())
    {
        // The child never leaves this constructor. _exit skips the exit handlers and stdio buffers
        // inherited from the parent, so pending output isn't written twice.
        if (pid == 0)
            _exit(body() ? 0 : 1);
    }

    bool started() const { return pid > 0; }

    // True when the child ended and reported success.
    bool Join()
    {
        int status = 0;
        // A failed fork (pid -1), a child ended by a signal and a nonzero exit status all count as
        // failure. The child is reaped here, so a second call returns false.
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid;
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

bool RawReference::Fail(const std::string& text)
{
    // errno is added whenever it is nonzero, so callers clear it where a leftover value would
    // mislead.
    error_ = text + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
}

bool RawReference::CheckAndRemove(const std::string& path, uint64_t size)
{
    std::string wrong;
    bool intact = LoadGenerator::CheckFile(path, size, kSeed, wrong);
    // The file goes whether or not it matched, so a failed check leaves nothing on the disk.
    unlink(path.c_str());
    if (intact)
        return true;
    // A mismatch is no system error, and unlink may have set errno; the message should hold only
    // the difference.
    errno = 0;
    return Fail(wrong);
}

// The parent sends and the child writes the file. write_size must be above zero, since it is the
// step of the sending loop.
bool RawReference::StreamIntoFile(const std::string& path, uint64_t size, size_t write_size)
{
    LoopbackPair pair;
    errno = 0;
    if (!pair.Connect())
        return Fail("cannot connect over loopback");

    // Forked only after Connect, so the child shares the listener with the queued connection in
    // it. Its variables are copies: nothing it changes shows in the parent.
    ServingProcess receiver([&] {
        Descriptor peer(pair.Accept());
        Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (peer.get() < 0 || file.get() < 0)
            return false;
        std::unique_ptr<char[]> buffer(new char[write_size]);
        for (;;) {
            // Gathers a full write_size however TCP splits the stream, so only the last write can
            // be shorter. With 10 bytes and a write_size of 4 the writes are 4, 4 and 2.
            ssize_t count = RecvUpTo(peer.get(), buffer.get(), write_size);
            if (count < 0 || (count > 0 && write(file.get(), buffer.get(), static_cast<size_t>(count)) != count))
                return false;
            // A short piece means the end of the stream. When the size is a multiple of
            // write_size, the end shows as a piece of 0 bytes, which is not written.
            if (static_cast<size_t>(count) < write_size)
                break;
        }
        // Answer, then close: the order the server keeps.
        char done = 1;
        return SendAll(peer.get(), &done, 1) && file.Close();
    });
    if (!receiver.started())
        return Fail("cannot start the receiving process");

    TestPattern pattern(kSeed);
    std::unique_ptr<char[]> buffer(new char[write_size]);
    bool sent = true;
    Clock::time_point start = Clock::now();
    for (uint64_t offset = 0; offset < size && sent; offset += write_size) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(write_size, size - offset));
        pattern.Fill(offset, buffer.get(), count);
        sent = SendAll(pair.client_fd(), buffer.get(), count);
    }
    // Ends the stream for the receiver. A close wouldn't do, because the child holds a copy of
    // this descriptor from the fork and the connection would stay open.
    shutdown(pair.client_fd(), SHUT_WR);
    char done = 0;
    // The byte comes only after the child's last write has returned, so the time covers the writes
    // to the file but no fsync.
    bool answered = sent && recv(pair.client_fd(), &done, 1, 0) == 1;
    double seconds = SecondsSince(start);
    // Join comes first so that the child is reaped even when no answer came. Its status also
    // covers the file's close, which happens after the answer.
    if (!receiver.Join() || !answered)
        return Fail("the stream into " + path + " failed");

    if (!CheckAndRemove(path, size))
        return false;
    ResultLine().Add("seconds", seconds).Add("bytes", static_cast<double>(size)).Add("verified", "size+checksum").Print();
    return true;
}

bool RawReference::SyncedCreates(const std::string& directory, int count, uint64_t size)
{
    constexpr size_t kWriteSize = 1024 * 1024;
    errno = 0;
    Descriptor parent(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return Fail("cannot open " + directory);
    TestPattern pattern(kSeed);
    std::unique_ptr<char[]> buffer(new char[kWriteSize]);
    std::vector<std::string> paths;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        paths.push_back(directory + "/synced-" + std::to_string(i) + ".bin");
        Descriptor file(open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.get() < 0)
            return Fail("cannot create " + paths.back());
        // Each file starts again at offset 0 of the pattern, so all have the same content. A size
        // of 2.5 MiB gives pieces of 1, 1 and 0.5 MiB.
        for (uint64_t offset = 0; offset < size; offset += kWriteSize) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(kWriteSize, size - offset));
            pattern.Fill(offset, buffer.get(), piece);
            if (write(file.get(), buffer.get(), piece) != static_cast<ssize_t>(piece))
                return Fail("cannot write " + paths.back());
        }
        // The file's fsync covers its content; the new name lives in the directory, which needs an
        // fsync of its own to survive a crash.
        if (fsync(file.get()) != 0 || !file.Close() || fsync(parent.get()) != 0)
            return Fail("cannot sync " + paths.back());
    }
    double seconds = SecondsSince(start);

    // Reading the files back and deleting them stays outside the timed part.
    for (const std::string& path : paths) {
        if (!CheckAndRemove(path, size))
            return false;
    }
    ResultLine()
        .Add("seconds", seconds)
        .Add("files", count)
        .Add("bytes", static_cast<double>(size) * count)
        .Add("verified", "size+checksum")
        .Print();
    return true;
}

bool RawReference::PingPong(size_t request, size_t response, int count)
{
    LoopbackPair pair;
    errno = 0;
    if (!pair.Connect())
        return Fail("cannot connect over loopback");

    ServingProcess server([&] {
        Descriptor peer(pair.Accept());
        std::vector<char> in(request);
        std::vector<char> out(response, 'r');
        // There is no framing: both ends know the sizes and the count, so a short read means the
        // connection broke off, and the child ends by itself after the last round.
        for (int i = 0; i < count; ++i)
            if (RecvUpTo(peer.get(), in.data(), request) != static_cast<ssize_t>(request) ||
                !SendAll(peer.get(), out.data(), response))
                return false;
        return true;
    });
    if (!server.started())
        return Fail("cannot start the serving process");

    std::vector<char> out(request, 'q');
    std::vector<char> in(response);
    LatencySamples samples(static_cast<size_t>(count));
    bool answered = true;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count && answered; ++i) {
        Clock::time_point sent = Clock::now();
        answered = SendAll(pair.client_fd(), out.data(), request) &&
                   RecvUpTo(pair.client_fd(), in.data(), response) == static_cast<ssize_t>(response);
        samples.Add(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    double seconds = SecondsSince(start);
    // Wakes a child still blocked in recv after a failed round, so that Join needn't sit out its
    // timeout.
    shutdown(pair.client_fd(), SHUT_RDWR);
    if (!server.Join() || !answered)
        return Fail("ping-pong broke off");
    // The byte figure counts only the larger direction: 100 bytes out and 4096 back over 10 rounds
    // give 40960.
    ResultLine()
        .Add("seconds", seconds)
        .Add("count", count)
        .Add("bytes", static_cast<double>(std::max(request, response)) * count)
        .Add("p50_us", samples.Percentile(50))
        .Add("p99_us", samples.Percentile(99))
        .Add("verified", "sizes")
        .Print();
    return true;
}
