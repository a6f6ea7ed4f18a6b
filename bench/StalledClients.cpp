/*
 * Opens connections to a server, brings each to a halt in the middle of a request or with its
 * replies unread, and keeps them open in one list. Open runs the phases in a fixed order: connect
 * all, fill the pipelines, time new clients beside them, wait until the server has calmed down,
 * and only then stall the rest. CountHeld can be asked later which connections are still up. Each
 * phase that can fail leaves its reason in error_ and ends Open.
 */
#include "bench/StalledClients.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHost[] = "127.0.0.1";
constexpr int32_t kLargestLength = 0x7fffffff;
constexpr size_t kChunkSent = 64 * 1024;
// The pipelines count as full once this many rounds in a row, a pause
// apart, moved nothing.
constexpr int kQuietRounds = 5;
// With five quiet rounds, nothing must move for about 100 ms before the pipelines count as full.
constexpr auto kRoundPause = std::chrono::milliseconds(20);
// The server counts as done with the pipelines once their unread replies
// grow by less than this in a window: a trickle that costs it nothing.
constexpr auto kQuietWindow = std::chrono::seconds(1);
constexpr uint64_t kQuietGrowth = 64 * 1024;

// The length sent in arg1 includes the terminating zero, which goes out too: "stalled.bin" has 11
// characters and is sent as 12 bytes.
bool SendText(QuorvelClient& client, int32_t code, const std::string& text)
{
    MessageHeader header;
    header.code = code;
    header.arg1 = static_cast<int32_t>(text.size() + 1);
    return client.SendHeader(header) && client.SendBytes(text.c_str(), text.size() + 1);
}

}  // namespace

const char* StalledClients::Name(Kind kind)
{
    switch (kind) {
    case Kind::Pipeline:
        return "pipeline";
    case Kind::MidChunk:
        return "mid_chunk";
    case Kind::MidName:
        return "mid_name";
    case Kind::MidHeader:
        return "mid_header";
    }
    return "?";
}

bool StalledClients::Fail(const std::string& text)
{
    error_ = text;
    return false;
}

bool StalledClients::Connect(uint16_t port, Kind kind)
{
    auto client = std::make_unique<QuorvelClient>();
    if (client->Connect(kHost, port) != QuorvelClient::Status::Ok)
        return Fail(std::string("stalled ") + Name(kind) + " connection: " + client->error_text());
    // Only connections that completed their handshake enter the list, so later phases can use
    // every client in it.
    stalled.push_back({kind, std::move(client)});
    return true;
}

bool StalledClients::Open(uint16_t port, int count, uint64_t pipeline_limit, Clock::time_point deadline)
{
    // Every handshake first, while the server is idle.
    for (Kind kind : kKinds)
        for (int i = 0; i < count; ++i)
            if (!Connect(port, kind))
                return false;
    // The probes need full pipelines to compete with, and the wait for quiet comes before the
    // other kinds stall, so their time limits on the server don't run down during it.
    if (!FillPipelines(pipeline_limit, deadline) || !TimeFirstAnswers(port, deadline) || !WaitForQuiet(deadline))
        return false;
    for (Stalled& s : stalled)
        if (s.kind != Kind::Pipeline && !Stall(*s.client, s.kind))
            return Fail(std::string("stalled ") + Name(s.kind) + " connection: " + s.client->error_text());
    return true;
}

// Sends the opening part of a request and returns; true means the connection now hangs there. The
// rest is never sent.
bool StalledClients::Stall(QuorvelClient& client, Kind kind)
{
    MessageHeader header;
    if (kind == Kind::MidHeader) {
        uint8_t root_query[HEADER_SIZE];
        header.code = MSG_GET_ROOT;
        header.Encode(root_query);
        return client.SendBytes(root_query, HEADER_SIZE / 2);
    }
    if (kind == Kind::MidName) {
        header.code = MSG_FILE_NAME;
        header.arg1 = kLargestLength;
        return client.SendHeader(header) && client.SendBytes("s", 1);
    }
    // The root query behind name and directory is answered only once both
    // were taken, so the upload file is open before its chunk starts.
    std::string root;
    if (!SendText(client, MSG_FILE_NAME, "stalled.bin") || !SendText(client, MSG_DEST_DIRECTORY, "bench\\stalled") ||
        client.GetRoot(root) != QuorvelClient::Status::Ok)
        return false;
    // The chunk claims far more than the 64 KiB that follow, so the server is left waiting for the
    // remainder with the upload open.
    header.code = MSG_FILE_DATA;
    header.arg1 = kLargestLength;
    std::string data(kChunkSent, 'c');
    return client.SendHeader(header) && client.SendBytes(data.data(), data.size());
}

bool StalledClients::FillPipelines(uint64_t limit, Clock::time_point deadline)
{
    // Whole headers back to back; a send that stops inside one goes on from
    // there, so the stream stays a sequence of root queries.
    std::vector<uint8_t> requests(4096 * HEADER_SIZE);
    MessageHeader request;
    request.code = MSG_GET_ROOT;
    for (size_t offset = 0; offset < requests.size(); offset += HEADER_SIZE)
        request.Encode(requests.data() + offset);

    // Indexed like stalled; the entries of the other kinds stay 0.
    std::vector<uint64_t> sent(stalled.size(), 0);
    for (int quiet = 0; quiet < kQuietRounds;) {
        if (Clock::now() > deadline)
            return Fail("the pipelines were still being read at the deadline");
        bool moved = false;
        for (size_t i = 0; i < stalled.size(); ++i) {
            if (stalled[i].kind != Kind::Pipeline)
                continue;
            int fd = stalled[i].client->stream().get_handle();
            while (limit == 0 || sent[i] < limit) {
                // The buffer is sent round and round. Once a full buffer and 10 bytes have gone,
                // offset is 10 and the next send continues exactly there, even inside a header.
                size_t offset = sent[i] % requests.size();
                size_t count = requests.size() - offset;
                // The cap is in bytes, not requests, so the last request may be cut short.
                if (limit != 0)
                    count = static_cast<size_t>(std::min<uint64_t>(count, limit - sent[i]));
                // MSG_DONTWAIT lets one thread serve all pipelines: a full socket returns at once
                // instead of blocking the others.
                ssize_t n = ::send(fd, requests.data() + offset, count, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent[i] += static_cast<uint64_t>(n);
                    pipelined += static_cast<uint64_t>(n);
                    moved = true;
                    continue;
                }
                // This socket is full for now; the next round tries it again, as the server may
                // have read some by then.
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                return Fail(std::string("pipeline send: ") + (n < 0 ? std::strerror(errno) : "nothing taken"));
            }
        }
        // One byte taken by any pipeline starts the count again. Pipelines that reached their
        // limit move nothing, so they too lead to quiet rounds.
        quiet = moved ? 0 : quiet + 1;
        std::this_thread::sleep_for(kRoundPause);
    }
    return true;
}

bool StalledClients::TimeFirstAnswers(uint16_t port, Clock::time_point deadline)
{
    // The wait may be long; only the deadline ends it.
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
    // hardware_concurrency may return 0 when the number is unknown; one probe is made then.
    unsigned probes = std::max(1u, std::thread::hardware_concurrency());
    Clock::time_point start = Clock::now();
    for (unsigned i = 0; i < probes; ++i) {
        // The time left is cut to whole seconds and is at least 1: 2.7 s gives 2, 0.4 s gives 1.
        // Each client is closed before the next one connects.
        QuorvelClient client(static_cast<int>(std::max<long>(1, wait)));
        std::string root;
        if (client.Connect(kHost, port) != QuorvelClient::Status::Ok ||
            client.GetRoot(root) != QuorvelClient::Status::Ok)
            return Fail("a new client beside the filled pipelines got no answer: " + client.error_text());
    }
    // This is the total for all probes together, not an average.
    first_answer_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return true;
}

bool StalledClients::WaitForQuiet(Clock::time_point deadline)
{
    // The replies waiting unread in the pipelines' sockets grow while the
    // server still works through their requests.
    auto waiting = [this] {
        uint64_t total = 0;
        for (const Stalled& s : stalled) {
            int bytes = 0;
            // FIONREAD gives the bytes received but not yet read. A socket where it fails adds
            // nothing.
            if (s.kind == Kind::Pipeline && ioctl(s.client->stream().get_handle(), FIONREAD, &bytes) == 0)
                total += static_cast<uint64_t>(bytes);
        }
        return total;
    };
    Clock::time_point start = Clock::now();
    for (uint64_t before = waiting();;) {
        std::this_thread::sleep_for(kQuietWindow);
        uint64_t now = waiting();
        // Taking the smaller value keeps the unsigned difference from wrapping when the total
        // shrinks. From 300000 to 310000 the growth is 10000, below 65536, so it is quiet; from
        // 300000 to 200000 it is 0.
        if (now - std::min(now, before) < kQuietGrowth)
            break;
        if (Clock::now() > deadline)
            return Fail("the server was still answering the pipelines at the deadline");
        before = now;
    }
    // The last, quiet window is included, so the figure is at least one second.
    quiet_after_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return true;
}

int StalledClients::CountHeld(Kind kind) const
{
    int held = 0;
    for (const Stalled& s : stalled) {
        // Unread data doesn't count as an event because POLLIN isn't asked for, so a pipeline full
        // of replies still shows as held. A hang-up or error is reported without asking.
        pollfd watch = {s.client->stream().get_handle(), POLLRDHUP, 0};
        if (s.kind == kind && poll(&watch, 1, 0) == 0)
            ++held;
    }
    return held;
}
