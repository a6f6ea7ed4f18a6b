/*
 * Moves seeded test data through the server, takes times around the transfers and prints the
 * figures as a workload's last step, so a failed run leaves only error_ behind. Sender and checker
 * share just a seed and an offset: TestPattern can produce a stretch again wherever it is needed,
 * so big files are never held in memory. Uploads draw on a source callback, downloads feed a sink
 * that counts and checks, and stored files are read straight from the host's disk through
 * HostPath. Workloads open their own connections and have only the port, the root, the deadline
 * and the last error in common.
 */
#include "bench/LoadGenerator.h"

#include "bench/ContentHash.h"
#include "bench/HttpRangeClient.h"
#include "bench/LatencySamples.h"
#include "bench/ResultLine.h"
#include "bench/TestPattern.h"
#include "client/QuorvelClient.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Status = QuorvelClient::Status;

// Loopback only, because the checks read the server's files and its /proc entry directly, which
// works only on the same machine.
constexpr char kHost[] = "127.0.0.1";
// One mebibyte: the step in which pattern data are produced for hashing, for MakeFile and for the
// chunks of IdleChunks. It bounds the memory needed, however large the file is.
constexpr size_t kHashBuffer = size_t{1} << 20;

// Taken from the steady clock, so a change of the system time during a run cannot distort the
// figure.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps fractions of a microsecond. Callers that report seconds divide the result by 1e6.
double Microseconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Hashes the pattern without a file, feeding ContentHash piece by piece. The result is compared
// with ContentHash::OfFile, so both must give the same value for the same bytes. With size 0 the
// loop is skipped and the hash of no data is returned.
uint64_t ExpectedHash(const TestPattern& pattern, uint64_t size)
{
    std::unique_ptr<char[]> buffer(new char[kHashBuffer]);
    ContentHash hash;
    for (uint64_t offset = 0; offset < size; offset += kHashBuffer) {
        // The last piece may be short: 2.5 MiB is hashed as 1 MiB, 1 MiB and 0.5 MiB.
        size_t count = static_cast<size_t>(std::min<uint64_t>(kHashBuffer, size - offset));
        pattern.Fill(offset, buffer.get(), count);
        hash.Update(buffer.get(), count);
    }
    return hash.Value();
}

// The source of an upload of size bytes of the pattern.
QuorvelClient::ChunkSource PatternSource(const TestPattern& pattern, uint64_t size, uint64_t& sent)
{
    // The lambda keeps references to pattern and sent, so both must outlive the upload, and sent
    // must start at 0. It doubles as the pattern offset. With size 10 and capacity 4 the calls
    // return 4, 4, 2 and then 0, the sign that nothing is left.
    return [&pattern, size, &sent](char* buffer, size_t capacity) -> ssize_t {
        size_t count = static_cast<size_t>(std::min<uint64_t>(capacity, size - sent));
        pattern.Fill(sent, buffer, count);
        sent += count;
        return static_cast<ssize_t>(count);
    };
}

// A downloaded chunk, checked at both ends against the file's pattern: a
// chunk from the wrong place or cut short shows there, and the whole file
// goes through the client without a full comparison slowing it.
bool EndsMatch(const TestPattern& pattern, uint64_t offset, const char* data, size_t count)
{
    constexpr size_t kProbe = 8;
    // Chunks under 8 bytes pass unexamined; only the caller's byte count covers them. For 20 bytes
    // at offset 100 the probes compare offsets 100 to 107 and 112 to 119. From 8 to 15 bytes the
    // two probes overlap, which does no harm.
    return count < kProbe || (pattern.Matches(offset, data, kProbe) &&
                              pattern.Matches(offset + count - kProbe, data + count - kProbe, kProbe));
}

// A memory figure of a process in KiB (field "VmRSS" or "VmHWM"), or -1.
long StatusKiB(int pid, const std::string& field)
{
    // Linux only. If the process does not exist the stream fails to open, the loop never runs and
    // -1 comes back, which callers use to detect a wrong pid.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon is part of the comparison, so a longer field name with the same beginning does not
    // match. std::stol skips the blanks after it and stops at the unit: "VmRSS:   1234 kB" gives
    // 1234.
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Turns a path given with slashes into the form used in requests to the server; HostPath goes the
// other way.
std::string WithBackslashes(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// One message with its payload in a single write, as the client library
// sends small ones.
bool SendMessage(QuorvelClient& client, int32_t code, int32_t arg1, const void* payload, size_t count)
{
    // Header and payload share one buffer so that they leave in one SendBytes call. An empty
    // payload may be passed as a null pointer, since memcpy is then skipped.
    std::vector<uint8_t> bytes(HEADER_SIZE + count);
    MessageHeader header;
    header.code = code;
    header.arg1 = arg1;
    header.Encode(bytes.data());
    if (count > 0)
        std::memcpy(bytes.data() + HEADER_SIZE, payload, count);
    return client.SendBytes(bytes.data(), bytes.size());
}

bool ExpectReply(QuorvelClient& client, int32_t code, MessageHeader& reply)
{
    // Reads exactly one header. A payload announced by it is still in the stream, and the caller
    // must read it before expecting the next reply.
    return client.RecvHeader(reply) && reply.code == code;
}

// The upload of one single-chunk file without the root query the library
// puts behind the destination directory: name, directory, data and
// completion, the last two sent together as the library does.
Status UploadWithoutBarrier(QuorvelClient& client, const std::string& name, const std::string& directory,
                            const char* data, size_t size, std::string& stored_path)
{
    // All four messages go out before the first reply is read. The replies are then taken in the
    // order of the messages that cause them: MSG_NEXT_CHUNK for the data, MSG_COMPLETE_ACK for the
    // completion. Text lengths include the terminating NUL, so "f00007.bin" is announced as 11
    // bytes. The range check on arg1 comes before the allocation below, so a bad length can
    // neither turn into a huge size nor leave an empty buffer.
    MessageHeader reply;
    if (!SendMessage(client, MSG_FILE_NAME, static_cast<int32_t>(name.size() + 1), name.c_str(), name.size() + 1) ||
        !SendMessage(client, MSG_DEST_DIRECTORY, static_cast<int32_t>(directory.size() + 1), directory.c_str(),
                     directory.size() + 1) ||
        !SendMessage(client, MSG_FILE_DATA, static_cast<int32_t>(size), data, size) ||
        !SendMessage(client, MSG_TRANSFER_COMPLETE, 0, nullptr, 0) || !ExpectReply(client, MSG_NEXT_CHUNK, reply) ||
        !ExpectReply(client, MSG_COMPLETE_ACK, reply) ||
        reply.arg1 <= 0 || reply.arg1 > 4096)
        return Status::ProtocolError;
    std::string path(static_cast<size_t>(reply.arg1), '\0');
    if (!client.RecvBytes(&path[0], path.size()))
        return Status::ConnectionError;
    // Going through c_str() drops the NUL that counts in the received length; with it kept, the
    // name would not work when joined to other text.
    stored_path.assign(path.c_str());
    return Status::Ok;
}

}  // namespace

// The clock starts here, not at the call of a workload, so several workloads run on one object
// share a single deadline. Fractions survive down to a millisecond: 1.5 seconds becomes 1500 ms.
LoadGenerator::LoadGenerator(uint16_t port, std::string host_root, double deadline_sec)
    : port(port), host_root(std::move(host_root)),
      deadline(Clock::now() + std::chrono::milliseconds(static_cast<long>(deadline_sec * 1000)))
{
}

// Returns false so that a workload can record the reason and leave in one statement. A later
// failure replaces the text.
bool LoadGenerator::Fail(const std::string& text)
{
    error_ = text;
    return false;
}

bool LoadGenerator::Overdue() const { return Clock::now() > deadline; }

std::string LoadGenerator::HostPath(const std::string& relative_path) const
{
    // The server names files with backslashes, the host with slashes: with host_root "/srv/q",
    // "bench\idle-7-0" becomes "/srv/q/bench/idle-7-0". The replacement runs over the joined text,
    // so host_root itself must not contain a backslash that matters.
    std::string path = host_root + "/" + relative_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

namespace {
// Tests from cheap to costly: the pattern is hashed only when the sizes agree. On success error is
// left as it was.
bool CheckContent(const std::string& path, const TestPattern& pattern, uint64_t size, std::string& error)
{
    uint64_t hash = 0;
    uint64_t stored_size = 0;
    if (!ContentHash::OfFile(path, hash, stored_size))
        error = "cannot read the stored file " + path;
    else if (stored_size != size)
        error = path + ": stored " + std::to_string(stored_size) + " bytes, sent " + std::to_string(size);
    else if (hash != ExpectedHash(pattern, size))
        error = path + ": checksum differs from what was sent";
    else
        return true;
    return false;
}
}  // namespace

// Deletes the file whether or not it was intact, so a failed check leaves nothing to inspect.
// CheckContent has already filled error_, which is why callers return a plain false instead of
// going through Fail.
bool LoadGenerator::VerifyStored(const std::string& relative_path, const TestPattern& pattern, uint64_t size)
{
    std::string path = HostPath(relative_path);
    bool intact = CheckContent(path, pattern, size, error_);
    std::remove(path.c_str());
    return intact;
}

bool LoadGenerator::CheckFile(const std::string& path, uint64_t size, uint64_t seed, std::string& error)
{
    return CheckContent(path, TestPattern(seed), size, error);
}

bool LoadGenerator::Upload(uint64_t size, size_t chunk, uint64_t seed)
{
    TestPattern pattern(seed);
    QuorvelClient client;
    if (client.Connect(kHost, port) != Status::Ok)
        return Fail("connect: " + client.error_text());
    uint64_t sent = 0;
    std::string stored;
    // The connection is already up, so its cost stays out of the figure, and the clock is read
    // again before the stored file is hashed.
    Clock::time_point start = Clock::now();
    Status status = client.Upload("upload.bin", "bench", chunk, PatternSource(pattern, size, sent), stored);
    double seconds = SecondsSince(start);
    if (status != Status::Ok)
        return Fail("upload: " + client.error_text());
    // Uses the path the server reported, not the name sent, because the server decides where the
    // file ends up.
    if (!VerifyStored(stored, pattern, size))
        return false;
    ResultLine().Add("seconds", seconds).Add("bytes", static_cast<double>(size)).Add("verified", "size+checksum").Print();
    return true;
}

bool LoadGenerator::Download(const std::string& relative_path, uint64_t size, int32_t chunk, uint64_t seed)
{
    TestPattern pattern(seed);
    QuorvelClient client;
    std::string root;
    if (client.Connect(kHost, port) != Status::Ok || client.GetRoot(root) != Status::Ok)
        return Fail("connect: " + client.error_text());
    uint64_t received = 0;
    bool intact = true;
    // A mismatch only clears intact, and it stays cleared; the transfer goes on to its end.
    // received is raised after the probe because until then it is the offset of this chunk.
    auto sink = [&](const char* data, size_t count) {
        intact = intact && EndsMatch(pattern, received, data, count);
        received += count;
        return true;
    };
    Clock::time_point start = Clock::now();
    // Nothing is put between root and the relative path, so the separator has to come from one of
    // the two.
    Status status = client.Download(root + WithBackslashes(relative_path), chunk, sink);
    double seconds = SecondsSince(start);
    if (status != Status::Ok)
        return Fail("download: " + client.error_text());
    // The size is judged before the content, since a short transfer whose chunks all matched would
    // otherwise pass.
    if (received != size)
        return Fail("download: received " + std::to_string(received) + " of " + std::to_string(size) + " bytes");
    if (!intact)
        return Fail("download: data differ from the file");
    ResultLine().Add("seconds", seconds).Add("bytes", static_cast<double>(size)).Add("verified", "size+probes").Print();
    return true;
}

bool LoadGenerator::RangeDownload(const std::string& url_path, uint64_t size, size_t chunk, uint64_t seed)
{
    TestPattern pattern(seed);
    HttpRangeClient client;
    if (!client.Connect(port))
        return Fail(client.error_text());
    uint64_t received = 0;
    bool intact = true;
    // Works like the sink in Download, except that it returns false once the deadline has passed,
    // to end the transfer early.
    auto sink = [&](const char* data, size_t count) {
        intact = intact && EndsMatch(pattern, received, data, count);
        received += count;
        return !Overdue();
    };
    Clock::time_point start = Clock::now();
    bool done = client.Download(url_path, chunk, sink);
    double seconds = SecondsSince(start);
    // A transfer ended by the sink also arrives here as a failure, so the deadline is asked about
    // first; otherwise the client's own error text is reported.
    if (!done)
        return Fail("range download: " + (Overdue() ? "past the deadline" : client.error_text()));
    if (received != size)
        return Fail("range download: received " + std::to_string(received) + " of " + std::to_string(size) + " bytes");
    if (!intact)
        return Fail("range download: data differ from the file");
    ResultLine().Add("seconds", seconds).Add("bytes", static_cast<double>(size)).Add("verified", "size+probes").Print();
    return true;
}

bool LoadGenerator::SmallFiles(int count, size_t size, bool barrier)
{
    constexpr int32_t kChunk = 65536;
    TestPattern pattern(3);
    QuorvelClient client;
    std::string root;
    if (client.Connect(kHost, port) != Status::Ok || client.GetRoot(root) != Status::Ok)
        return Fail("connect: " + client.error_text());
    // The process id keeps the files of separate runs apart.
    std::string directory = "bench\\small-" + std::to_string(getpid());
    // Paths as the server reports them, by file index; the disk check, the downloads and the
    // clean-up all work from this list.
    std::vector<std::string> stored(static_cast<size_t>(count));
    std::vector<char> content(size);

    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (Overdue())
            return Fail("small uploads: past the deadline after " + std::to_string(i) + " files");
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.bin", i);
        // Each file gets its own stretch of the pattern, so two files swapped by the server show
        // up as wrong content. With size 4096, file 3 starts at offset 12288.
        uint64_t offset = static_cast<uint64_t>(i) * size;
        pattern.Fill(offset, content.data(), size);
        Status status;
        if (barrier) {
            // Counts within this one file and starts again for the next; content holds only the
            // current file, so it is indexed by sent and not by offset.
            uint64_t sent = 0;
            const char* data = content.data();
            status = client.Upload(name, directory, kChunk,
                                   [&](char* buffer, size_t capacity) -> ssize_t {
                                       size_t piece = std::min<size_t>(capacity, size - sent);
                                       std::memcpy(buffer, data + sent, piece);
                                       sent += piece;
                                       return static_cast<ssize_t>(piece);
                                   },
                                   stored[static_cast<size_t>(i)]);
        } else {
            status = UploadWithoutBarrier(client, name, directory, content.data(), size, stored[static_cast<size_t>(i)]);
        }
        if (status != Status::Ok)
            return Fail("small upload " + std::to_string(i) + " failed: " + client.error_text());
    }
    double upload_seconds = SecondsSince(start);

    // The disk check sits between the two timed loops and counts in neither.
    for (int i = 0; i < count; ++i) {
        std::ifstream file(HostPath(stored[static_cast<size_t>(i)]), std::ios::binary);
        // One byte more than expected is asked for, so that a file that is too long shows: with
        // size 100 a good file gives gcount 100, a longer one 101.
        std::vector<char> data(size + 1);
        file.read(data.data(), static_cast<std::streamsize>(data.size()));
        if (static_cast<size_t>(file.gcount()) != size ||
            !pattern.Matches(static_cast<uint64_t>(i) * size, data.data(), size))
            return Fail("small upload " + std::to_string(i) + " stored wrongly: " + stored[static_cast<size_t>(i)]);
    }

    start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (Overdue())
            return Fail("small downloads: past the deadline after " + std::to_string(i) + " files");
        uint64_t offset = static_cast<uint64_t>(i) * size;
        size_t received = 0;
        bool intact = true;
        Status status = client.Download(root + stored[static_cast<size_t>(i)], kChunk,
                                        [&](const char* data, size_t piece) {
                                            // Files are small enough to compare every byte, and
                                            // this comparison is part of the download time. The
                                            // offset is that of the file plus what has already
                                            // arrived of it.
                                            intact = intact && pattern.Matches(offset + received, data, piece);
                                            received += piece;
                                            return true;
                                        });
        if (status != Status::Ok || received != size || !intact)
            return Fail("small download " + std::to_string(i) + " failed or wrong: " + client.error_text());
    }
    double download_seconds = SecondsSince(start);

    // Must wait until here, because the downloads read the same files.
    for (const std::string& path : stored)
        std::remove(HostPath(path).c_str());
    ResultLine()
        .Add("upload_seconds", upload_seconds)
        .Add("download_seconds", download_seconds)
        .Add("files", count)
        .Add("verified", "size+content")
        .Print();
    return true;
}

bool LoadGenerator::ConcurrentUploads(int clients, uint64_t size, size_t chunk)
{
    // What one thread needs and produces. status begins as a failure, so only a finished,
    // successful upload can turn it to Ok.
    struct Uploader {
        explicit Uploader(uint64_t seed) : pattern(seed) {}
        TestPattern pattern;
        QuorvelClient client;
        std::string stored;
        Status status = Status::ConnectionError;
        Clock::time_point finished;
    };
    // Held by pointer so that the addresses given to the threads stay valid while the vector
    // grows.
    std::vector<std::unique_ptr<Uploader>> uploaders;
    for (int i = 0; i < clients; ++i) {
        // All clients send the same file name, but with their own seeds from 100 up, so one upload
        // stored over another fails its checksum.
        uploaders.push_back(std::make_unique<Uploader>(100 + static_cast<uint64_t>(i)));
        // Connecting is done before any thread exists. That keeps it out of the timing and makes
        // the early return possible: destroying a thread that has not been joined ends the
        // program.
        if (uploaders.back()->client.Connect(kHost, port) != Status::Ok)
            return Fail("connect " + std::to_string(i) + ": " + uploaders.back()->client.error_text());
    }

    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> threads;
    for (auto& uploader : uploaders) {
        Uploader* u = uploader.get();
        // u is copied into the lambda, since the loop variable changes; everything else is
        // captured by reference and must live until the joins. No return may be added between here
        // and those joins.
        threads.emplace_back([&, u] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate also covers a thread that gets here after notify_all: it sees
                // started set and does not wait.
                go.wait(lock, [&] { return started; });
            }
            uint64_t sent = 0;
            u->status = u->client.Upload("concurrent.bin", "bench", chunk, PatternSource(u->pattern, size, sent),
                                         u->stored);
            u->finished = Clock::now();
        });
    }
    Clock::time_point start;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Taken before started is set and under the same lock, so no upload can begin before the
        // start time.
        start = Clock::now();
        started = true;
    }
    go.notify_all();
    for (std::thread& thread : threads)
        thread.join();

    // Reading the threads' results without a lock is correct only after the joins above.
    Clock::time_point first = uploaders.front()->finished;
    Clock::time_point last = first;
    for (auto& uploader : uploaders) {
        if (uploader->status != Status::Ok)
            return Fail("concurrent upload failed: " + uploader->client.error_text());
        first = std::min(first, uploader->finished);
        last = std::max(last, uploader->finished);
    }
    for (auto& uploader : uploaders)
        if (!VerifyStored(uploader->stored, uploader->pattern, size))
            return false;
    // With a start at 0 and finishes at 2.0 and 2.5 seconds, this prints seconds 2.5,
    // first_finish_s 2.0 and spread_s 0.5. The bytes are the total over all clients.
    ResultLine()
        .Add("seconds", Microseconds(start, last) / 1e6)
        .Add("bytes", static_cast<double>(size) * clients)
        .Add("first_finish_s", Microseconds(start, first) / 1e6)
        .Add("spread_s", Microseconds(first, last) / 1e6)
        .Add("verified", "size+checksum")
        .Print();
    return true;
}

bool LoadGenerator::HoldConnections(int count, int queries, int server_pid)
{
    // Read before the first connection, as the baseline for the growth per connection; a wrong pid
    // also fails here before anything is opened.
    long before_kib = StatusKiB(server_pid, "VmRSS");
    if (before_kib < 0)
        return Fail("cannot read the memory of process " + std::to_string(server_pid));
    std::vector<std::unique_ptr<QuorvelClient>> held;
    held.reserve(static_cast<size_t>(count));
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (Overdue())
            return Fail("hold: past the deadline after " + std::to_string(i) + " connections");
        held.push_back(std::make_unique<QuorvelClient>());
        if (held.back()->Connect(kHost, port) != Status::Ok)
            return Fail("hold: connection " + std::to_string(i) + ": " + held.back()->error_text());
    }
    double connect_seconds = SecondsSince(start);
    // Read before the probe connects, so that the difference belongs to the held connections
    // alone. Growth from 50000 to 58000 KiB with 1000 connections gives 8 KiB each.
    long held_kib = StatusKiB(server_pid, "VmRSS");

    QuorvelClient probe;
    std::string root;
    if (probe.Connect(kHost, port) != Status::Ok)
        return Fail("hold: probe connection: " + probe.error_text());
    LatencySamples samples(static_cast<size_t>(queries));
    // The loop can end early at the deadline without an error, so the number of samples is
    // compared afterwards to tell the two endings apart.
    for (int i = 0; i < queries && !Overdue(); ++i) {
        Clock::time_point sent = Clock::now();
        if (probe.GetRoot(root) != Status::Ok)
            return Fail("hold: root query: " + probe.error_text());
        samples.Add(Microseconds(sent, Clock::now()));
    }
    if (samples.count() != static_cast<size_t>(queries))
        return Fail("hold: past the deadline during the root queries");
    // Every hundredth held connection must still answer: held, not dropped.
    for (size_t i = 0; i < held.size(); i += 100)
        if (held[i]->GetRoot(root) != Status::Ok)
            return Fail("hold: held connection " + std::to_string(i) + " no longer answers");
    ResultLine()
        .Add("connections", count)
        .Add("connect_seconds", connect_seconds)
        .Add("rss_before_kib", static_cast<double>(before_kib))
        .Add("rss_held_kib", static_cast<double>(held_kib))
        .Add("kib_per_connection", static_cast<double>(held_kib - before_kib) / count)
        .Add("p50_us", samples.Percentile(50))
        .Add("p99_us", samples.Percentile(99))
        .Add("verified", "every 100th held connection answered")
        .Print();
    return true;
}

bool LoadGenerator::RootQueries(int count)
{
    QuorvelClient client;
    std::string first;
    std::string root;
    // The first answer is fetched outside the timing and serves as the reference that each later
    // answer must equal.
    if (client.Connect(kHost, port) != Status::Ok || client.GetRoot(first) != Status::Ok)
        return Fail("connect: " + client.error_text());
    LatencySamples samples(static_cast<size_t>(count));
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (Overdue())
            return Fail("root queries: past the deadline after " + std::to_string(i));
        Clock::time_point sent = Clock::now();
        if (client.GetRoot(root) != Status::Ok || root != first)
            return Fail("root query " + std::to_string(i) + " failed or wrong: " + client.error_text());
        // Only successful queries are recorded. With 200 samples, p99 by nearest rank is the 198th
        // smallest.
        samples.Add(Microseconds(sent, Clock::now()));
    }
    ResultLine()
        .Add("seconds", SecondsSince(start))
        .Add("count", count)
        .Add("p50_us", samples.Percentile(50))
        .Add("p99_us", samples.Percentile(99))
        .Add("verified", "root text")
        .Print();
    return true;
}

bool LoadGenerator::IdleChunks(int clients, uint32_t upload_chunk, const std::string& relative_path,
                               int32_t download_chunk, int server_pid)
{
    long before_kib = StatusKiB(server_pid, "VmRSS");
    if (before_kib < 0)
        return Fail("cannot read the memory of process " + std::to_string(server_pid));
    std::string root;
    std::vector<std::unique_ptr<QuorvelClient>> idle;
    std::vector<std::string> directories;
    for (int i = 0; i < clients; ++i) {
        idle.push_back(std::make_unique<QuorvelClient>());
        // One directory for each connection, so that the check at the end can tie the stored file
        // to its client.
        directories.push_back("bench\\idle-" + std::to_string(getpid()) + "-" + std::to_string(i));
        QuorvelClient& client = *idle.back();
        // An upload whose first chunk is never finished by the client
        // library: name, directory and the root query behind them.
        if (client.Connect(kHost, port) != Status::Ok || client.GetRoot(root) != Status::Ok ||
            !SendMessage(client, MSG_FILE_NAME, 9, "idle.bin", 9) ||
            !SendMessage(client, MSG_DEST_DIRECTORY, static_cast<int32_t>(directories.back().size() + 1),
                         directories.back().c_str(), directories.back().size() + 1) ||
            client.GetRoot(root) != Status::Ok)
            return Fail("idle chunks: connection " + std::to_string(i) + ": " + client.error_text());
    }

    TestPattern pattern(5);
    // The same mebibyte is sent over and over for larger chunks; that is enough because only the
    // stored size is checked later.
    std::vector<char> piece(kHashBuffer);
    pattern.Fill(0, piece.data(), piece.size());
    const std::string download_path = root + WithBackslashes(relative_path);
    // Elements are char, not bool: vector<bool> packs its values into shared words, and threads
    // writing neighbouring ones would race.
    std::vector<char> sent_all(idle.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < idle.size(); ++i) {
        threads.emplace_back([&, i] {
            QuorvelClient& client = *idle[i];
            MessageHeader chunk;
            chunk.code = MSG_FILE_DATA;
            chunk.arg1 = static_cast<int32_t>(upload_chunk);
            bool sent = client.SendHeader(chunk);
            // Sends the payload in pieces, 2.5 MiB as 1, 1 and 0.5 MiB. A failed send ends the
            // loop and, through sent, also keeps the request from going out.
            for (uint32_t left = upload_chunk; sent && left > 0;) {
                size_t count = std::min<size_t>(left, piece.size());
                sent = client.SendBytes(piece.data(), count);
                left -= static_cast<uint32_t>(count);
            }
            MessageHeader request;
            request.code = MSG_GET_FILE;
            request.arg1 = static_cast<int32_t>(download_path.size() + 1);
            request.arg2 = download_chunk;
            sent_all[i] = sent && client.SendHeader(request) &&
                          client.SendBytes(download_path.c_str(), download_path.size() + 1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < idle.size(); ++i)
        if (!sent_all[i])
            return Fail("idle chunks: connection " + std::to_string(i) + " could not send its chunk and request");

    // Both commands are done once the chunk's acknowledgement and the
    // download chunk's header wait in the socket; looked at, not read.
    uint8_t replies[2 * HEADER_SIZE];
    for (size_t i = 0; i < idle.size(); ++i) {
        int fd = idle[i]->stream().get_handle();
        // Peeking leaves the bytes queued, so the connection stays as idle as before. Any result
        // other than two full headers, including an error for an empty socket, means try again in
        // 10 ms until the deadline.
        while (recv(fd, replies, sizeof replies, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof replies)) {
            if (Overdue())
                return Fail("idle chunks: connection " + std::to_string(i) + " got no replies by the deadline");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The chunk was sent before the request, so its acknowledgement comes first. The data
        // header must announce exactly download_chunk bytes, so the requested file has to be at
        // least that long.
        MessageHeader ack = MessageHeader::Decode(replies);
        MessageHeader data = MessageHeader::Decode(replies + HEADER_SIZE);
        if (ack.code != MSG_NEXT_CHUNK || data.code != MSG_FILE_DATA || data.arg1 != download_chunk)
            return Fail("idle chunks: connection " + std::to_string(i) + " got replies " + std::to_string(ack.code) +
                        ", " + std::to_string(data.code) + " (" + std::to_string(data.arg1) + " bytes)");
    }
    // Time for the downloads to fill their sockets and come to rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Both figures must be read while the connections are still open. VmHWM is the highest value
    // of the process so far, so it may stem from work before this workload.
    long peak_kib = StatusKiB(server_pid, "VmHWM");
    long idle_kib = StatusKiB(server_pid, "VmRSS");
    // Closes the connections before the directories are examined and removed.
    idle.clear();

    for (const std::string& directory : directories) {
        std::string host_directory = HostPath(directory);
        std::vector<std::string> stored;
        for (const auto& entry : std::filesystem::directory_iterator(host_directory))
            stored.push_back(entry.path());
        // The upload was never completed, yet its one chunk must be on disk in full, in a single
        // file; the file's name is not looked at.
        if (stored.size() != 1 || std::filesystem::file_size(stored.front()) != upload_chunk)
            return Fail("idle chunks: " + host_directory + " does not hold the one chunk sent");
        std::filesystem::remove_all(host_directory);
    }
    ResultLine()
        .Add("connections", clients)
        .Add("rss_before_kib", static_cast<double>(before_kib))
        .Add("peak_kib", static_cast<double>(peak_kib))
        .Add("rss_idle_kib", static_cast<double>(idle_kib))
        .Add("verified", "replies+stored sizes")
        .Print();
    return true;
}

// Produces the same bytes as CheckFile expects for the same seed and size. An existing file is
// overwritten, and size 0 leaves an empty one.
bool LoadGenerator::MakeFile(const std::string& path, uint64_t size, uint64_t seed, std::string& error)
{
    TestPattern pattern(seed);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kHashBuffer]);
    bool written = true;
    for (uint64_t offset = 0; offset < size && written; offset += kHashBuffer) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(kHashBuffer, size - offset));
        pattern.Fill(offset, buffer.get(), count);
        written = std::fwrite(buffer.get(), 1, count, file) == count;
    }
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered data may reach the disk only here and a full disk shows no earlier.
    written = std::fclose(file) == 0 && written;
    if (!written)
        error = "cannot write " + path;
    return written;
}
