// Fuzz target: a whole connection. Each input is the byte stream of one
// client, fed to a FileTransfer_Event_Handler registered with an epoll
// reactor, as the server runs it, over a socket pair; the client then shuts
// its sending side, so every read the handler makes ends at once instead of
// waiting out its time-out.
//
// After every input:
// - the connection has ended (the end of the stream ends every connection);
// - a new connection still gets the version reply to its handshake;
// - nothing in the scratch directory outside the server root has been
//   made, changed or removed, and the root itself is still there.
//
// The root is Q:\root\ with Q mapped to a scratch directory; unmapped drives
// and relative paths also lead into that scratch directory, so anything the
// server might write anywhere is seen by the check. The root holds links
// that lead out of it (to the outside directory, to the scratch directory
// and to the canary): nothing may be changed through them either.
#include "platform/DriveTable.h"
#include "protocol/FileTransfer_Event_Handler.h"
#include "protocol/MessageHeader.h"

#include "tests/support/ScratchDirectory.h"

#include <ace/ACE.h>
#include <ace/Init_ACE.h>
#include <ace/Dev_Poll_Reactor.h>
#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reactor passes one connection may take before it counts as hung.
constexpr int kMaxPasses = 10000;
// What is kept of a reply stream: enough for the handshake.
constexpr size_t kKeptReplyBytes = 64;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "connection fuzzer: %s\n", what.c_str());
    std::abort();
}

// The scratch tree, watched through inotify so that checking it after an
// input costs one read of the event queue instead of a walk of the tree.
// Any change in a directory outside the root is a failure; a change inside
// the root (or its subdirectory) means the root needs its contents back.
// Inotify is not recursive, but nothing can appear deeper in the tree
// without first appearing in a watched directory.
class Scratch {
public:
    Scratch() : top(directory.path()), root(top / "root")
    {
        for (const char* name : {"root", "data", "cwd", "outside"})
            fs::create_directory(top / name);
        std::ofstream(top / "outside" / "canary") << "must stay";

        notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify < 0)
            Fail("inotify is not available");
        constexpr uint32_t kOutsideEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                            IN_MOVE_SELF;
        Watch(top, kOutsideEvents, Place::Outside);
        for (const char* name : {"data", "cwd", "outside"})
            Watch(top / name, kOutsideEvents | IN_MODIFY | IN_ATTRIB, Place::Outside);
        FillRoot();

        platform::SetDriveDirectory('Q', top.string());
        platform::SetDataDirectory((top / "data").string());
        if (chdir((top / "cwd").c_str()) != 0)
            Fail("cannot enter the scratch directory");
    }

    ~Scratch() { close(notify); }

    // Fails on any change outside the root since the last call; gives the
    // root its first contents back when anything in it changed.
    void CheckAndReset()
    {
        if (!TakeEvents())
            return;
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(root, ignored))
            fs::remove_all(entry.path(), ignored);
        FillRoot();
        TakeEvents();
    }

private:
    enum class Place { Outside, Root };

    void Watch(const fs::path& directory, uint32_t events, Place place)
    {
        int watch = inotify_add_watch(notify, directory.c_str(), events | IN_ONLYDIR);
        if (watch < 0)
            Fail("cannot watch " + directory.string());
        watches[watch] = {directory, place};
    }

    // A file to download or delete and a directory with one file; both
    // directories watched for any change.
    void FillRoot()
    {
        constexpr uint32_t kAnyChange = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF;
        std::ofstream(root / "known.dat", std::ios::binary) << std::string(3000, 'k');
        fs::create_directory(root / "sub");
        std::ofstream(root / "sub" / "inner.txt") << "inner";
        // Links that an input may try to get out through.
        fs::create_directory_symlink("../outside", root / "out");
        fs::create_directory_symlink("..", root / "up");
        fs::create_symlink("../outside/canary", root / "canary");
        Watch(root, kAnyChange, Place::Root);
        Watch(root / "sub", kAnyChange, Place::Root);
    }

    // Reads the queued events; true when one of them was inside the root.
    bool TakeEvents()
    {
        alignas(inotify_event) char buffer[16384];
        bool root_changed = false;
        for (;;) {
            ssize_t got = read(notify, buffer, sizeof buffer);
            if (got <= 0)
                return root_changed;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    Fail("the inotify queue overflowed");
                auto watch = watches.find(event->wd);
                if (watch == watches.end())
                    continue;
                if (event->mask & IN_IGNORED) {
                    watches.erase(watch);
                    continue;
                }
                if (watch->second.place == Place::Root) {
                    root_changed = true;
                    continue;
                }
                std::string name = event->len > 0 ? std::string("/") + event->name : std::string();
                Fail("changed outside the root: " + watch->second.directory.string() + name);
            }
        }
    }

    struct Watched {
        fs::path directory;
        Place place;
    };

    ScratchDirectory directory;
    fs::path top;
    fs::path root;
    int notify = -1;
    std::map<int, Watched> watches;
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

// Every read of the handler ends at once (the client shuts its side), so
// the time limit only matters for output a full socket holds back; the
// retry of directory creation keeps its order but not its wait, which an
// input that reaches it would otherwise pay each time it is mutated.
const ConnectionContext& TheContext()
{
    static ConnectionContext context;
    static const std::string unusable = [] {
        context.root = "Q:\\root\\";
        context.timeout_ms = 1000;
        context.directory_retry_ms = 0;
        return context.root_directory.Open(context.root);
    }();
    if (!unusable.empty())
        Fail(unusable);
    return context;
}

ConnectionList& TheConnections()
{
    static ConnectionList connections;
    return connections;
}

ACE_Reactor& TheReactor()
{
    static ACE_Reactor reactor(new ACE_Dev_Poll_Reactor(ACE::max_handles()), true);
    return reactor;
}

// A new connection handler on one end of a socket pair, registered with the
// reactor; returns the other end, the client's, non-blocking.
int Connect()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        Fail("socketpair failed");
    auto* handler = new FileTransfer_Event_Handler(&TheReactor(), TheConnections(), TheContext());
    handler->stream().stream().set_handle(ends[0]);
    if (handler->open() != 0)
        Fail("the handler could not register");
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    return ends[1];
}

// Sends what the socket takes now; returns the bytes sent, or all of them
// when the server has closed its end.
size_t SendSome(int client, const uint8_t* data, size_t size)
{
    ssize_t sent = send(client, data, size, MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<size_t>(sent);
    return errno == EAGAIN ? 0 : size;
}

// Runs one reactor pass and reads what the server sent. True once the
// server has closed its end: a server that closes with client bytes still
// unread resets the connection instead of ending the stream.
bool Pass(int client, std::string& reply)
{
    ACE_Time_Value wait(0, 1000);
    TheReactor().handle_events(wait);
    char buffer[65536];
    for (;;) {
        ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got == 0)
            return true;
        if (got < 0)
            return errno != EAGAIN;
        if (reply.size() < kKeptReplyBytes)
            reply.append(buffer, std::min(static_cast<size_t>(got), kKeptReplyBytes - reply.size()));
    }
}

void RunClient(const uint8_t* data, size_t size)
{
    int client = Connect();
    std::string reply;
    size_t offset = 0;
    bool closed = false;
    // The end of the stream goes out with the last byte, so that no read of
    // the handler ever waits for more.
    for (int pass = 0; !closed && offset < size; ++pass) {
        if (pass == kMaxPasses)
            Fail("the server stopped reading");
        offset += SendSome(client, data + offset, size - offset);
        if (offset == size)
            break;
        closed = Pass(client, reply);
    }
    shutdown(client, SHUT_WR);
    for (int pass = 0; !closed; ++pass) {
        if (pass == kMaxPasses)
            Fail("the connection stayed open after the client's end of stream");
        closed = Pass(client, reply);
    }
    close(client);
}

void CheckHandshake()
{
    int client = Connect();
    uint8_t hello[HEADER_SIZE];
    MessageHeader{MSG_HELLO, 0, 0, HEADER_SIZE}.Encode(hello);
    if (send(client, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello))
        Fail("cannot send the handshake");
    std::string reply;
    bool closed = false;
    for (int pass = 0; !closed && reply.size() < 2 * HEADER_SIZE; ++pass) {
        if (pass == kMaxPasses)
            Fail("no handshake reply");
        closed = Pass(client, reply);
    }
    if (reply.size() < 2 * HEADER_SIZE)
        Fail("the handshake was refused");
    MessageHeader version = MessageHeader::Decode(reinterpret_cast<const uint8_t*>(reply.data()));
    if (version.code != MSG_VERSION || version.arg1 != 16 || version.arg2 != 0)
        Fail("the handshake reply is not MSG_VERSION");
    shutdown(client, SHUT_WR);
    for (int pass = 0; !closed; ++pass) {
        if (pass == kMaxPasses)
            Fail("the handshake connection stayed open");
        closed = Pass(client, reply);
    }
    close(client);
}

}  // namespace

// A hostile payload length asks for up to 2 GiB, and under AddressSanitizer
// each such allocation costs about a second. Above 64 MiB the allocation
// fails instead, which the server treats as a payload that cannot be read:
// the path a server short of memory takes.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=64"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ACE::init();
    signal(SIGPIPE, SIG_IGN);
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::THREAD);
    TheScratch();
    TheReactor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunClient(data, size);
    CheckHandshake();
    TheScratch().CheckAndReset();
    return 0;
}
