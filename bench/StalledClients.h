#pragma once
// Connections that each leave the server in the middle of something and
// then go quiet: the attackers of the benchmark's "while stalled" rows. They
// sit beside a measured workload and should cost it nothing.
//
// Four kinds, the same count of each, all handshaken first:
//   pipeline    root queries sent as fast as the socket takes them, the
//               replies never read, until the server takes no more (or a
//               given amount has gone)
//   mid_chunk   an upload whose chunk claims 2^31-1 bytes, 64 KiB of it sent
//   mid_name    a file name claimed at 2^31-1 bytes, one byte of it sent
//   mid_header  half of a root query's header
//
// Owns its connections and closes them when destroyed. One thread.
#include "client/QuorvelClient.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StalledClients {
public:
    enum class Kind { Pipeline, MidChunk, MidName, MidHeader };
    static constexpr Kind kKinds[] = {Kind::Pipeline, Kind::MidChunk, Kind::MidName, Kind::MidHeader};

    // The kind's name as above.
    static const char* Name(Kind kind);

    // Opens count connections of each kind to the server on 127.0.0.1:port,
    // fills the pipelines (each with at most pipeline_limit bytes, 0: no
    // limit), times new clients' handshakes and root queries
    // beside them (first_answer_ms), and then stalls the other kinds, whose
    // time limits on the server start there. False with error() set when a
    // connection or a send failed, or deadline passed.
    bool Open(uint16_t port, int count, uint64_t pipeline_limit, std::chrono::steady_clock::time_point deadline);

    // How many connections of kind the server still holds: the others have
    // seen the end of the stream or a reset. The server ends a connection
    // that makes no progress for its time limit.
    int CountHeld(Kind kind) const;

    // Bytes of root queries the pipelines sent, all of them together.
    uint64_t pipelined_bytes() const { return pipelined; }

    // How long new clients waited for their handshakes and one root query
    // each, one after the other, right after the pipelines were filled, in
    // milliseconds: the server works through what the pipelines sent.
    // There are as many as cores, so that with one loop per core each loop
    // answers one.
    double first_answer_ms() const { return first_answer_ms_; }

    // How long the server went on answering the pipelines after the first
    // answers, in milliseconds.
    double quiet_after_ms() const { return quiet_after_ms_; }

    const std::string& error() const { return error_; }

private:
    struct Stalled {
        Kind kind;
        std::unique_ptr<QuorvelClient> client;
    };

    bool Fail(const std::string& text);
    bool Connect(uint16_t port, Kind kind);
    bool FillPipelines(uint64_t limit, std::chrono::steady_clock::time_point deadline);
    bool TimeFirstAnswers(uint16_t port, std::chrono::steady_clock::time_point deadline);
    bool WaitForQuiet(std::chrono::steady_clock::time_point deadline);
    bool Stall(QuorvelClient& client, Kind kind);

    std::vector<Stalled> stalled;
    uint64_t pipelined = 0;
    double first_answer_ms_ = 0;
    double quiet_after_ms_ = 0;
    std::string error_;
};
