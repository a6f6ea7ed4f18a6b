// quorvel-load: the benchmark's load generator. One workload per run, its
// figures as one line of JSON on standard output; bench/run calls it.
//
//   quorvel-load WORKLOAD key=value...
//
// Every workload but make-file and check-file needs port= (the server on
// 127.0.0.1) and root= (the server's root directory on this machine).
#include "bench/LoadGenerator.h"
#include "bench/ResultLine.h"
#include "bench/StalledClients.h"
#include "platform/ProcessLimits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// The keys listed here have to stay in step with those main reads, since a missing key ends the
// run with this text.
const char kUsage[] =
    "usage: quorvel-load WORKLOAD key=value...\n"
    "  upload       port= root= size= chunk= seed=\n"
    "  download     port= root= path= size= chunk= seed=\n"
    "  http-ranges  port= root= path= size= chunk= seed=  (a web server's\n"
    "               file by its URL path, in HTTP Range GETs on one connection)\n"
    "  small        port= root= count= size= barrier=1|0\n"
    "  concurrent   port= root= clients= size= chunk=\n"
    "  hold         port= root= count= queries= pid=\n"
    "  root-queries port= root= count=\n"
    "  idle-chunks  port= root= clients= upload_chunk= path= download_chunk= pid=\n"
    "  stalled      port= root= count= pipeline=  (pipeline: bytes per pipeline,\n"
    "               0 until the server takes no more; prints once the\n"
    "               connections are stalled, holds them until standard input\n"
    "               ends, then prints how many the server still held)\n"
    "  make-file    path= size= seed=\n"
    "  check-file   path= size= seed=\n"
    "  every workload also takes deadline= (seconds, default 300)\n";

// The key=value words of the command line, kept as text and converted only when read. Keys that no
// workload asks for are stored and ignored.
class Arguments {
public:
    Arguments(int argc, char* argv[])
    {
        // Starts at 2, behind the program's name and the workload.
        for (int i = 2; i < argc; ++i) {
            std::string word = argv[i];
            // Splits at the first equals sign, so a value may contain more of them: "path=a=b"
            // gives the key path and the value "a=b". When a key is repeated, the last one counts.
            size_t equals = word.find('=');
            if (equals == std::string::npos)
                Usage();
            values[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }

    // Does not return when the key is missing, so callers need no check of their own.
    std::string Text(const std::string& key) const
    {
        auto found = values.find(key);
        if (found == values.end())
            Usage();
        return found->second;
    }

    // Base 0 lets the prefix choose the notation: 0x100000 is 1048576, and a leading zero means
    // octal, so 010 is 8.
    unsigned long long Number(const std::string& key) const { return std::strtoull(Text(key).c_str(), nullptr, 0); }

    // The fallback applies only when the key is absent, which makes this the one getter for
    // optional keys.
    double Seconds(const std::string& key, double fallback) const
    {
        return values.count(key) != 0 ? std::strtod(values.at(key).c_str(), nullptr) : fallback;
    }

    // Static, so that main can call it before any arguments are parsed. Exit code 2 marks a wrong
    // command line, 1 a workload that failed.
    [[noreturn]] static void Usage()
    {
        std::fputs(kUsage, stderr);
        std::exit(2);
    }

private:
    std::map<std::string, std::string> values;
};

// Stalls count connections of each kind beside whatever bench/run measures
// meanwhile, and reports how many of them the server still held when
// standard input ended.
int HoldStalled(uint16_t port, int count, uint64_t pipeline_limit, double deadline_sec)
{
    // Has to live through the wait below, because CountHeld asks it about the connections
    // afterwards.
    StalledClients stalled;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(deadline_sec * 1000));
    if (!stalled.Open(port, count, pipeline_limit, deadline)) {
        std::fprintf(stderr, "quorvel-load stalled: %s\n", stalled.error().c_str());
        return 1;
    }
    // Printed before the wait, so the caller can take this line as the signal to begin measuring.
    // The factor 4.0 must agree with the number of kinds in StalledClients::kKinds.
    ResultLine()
        .Add("stalled", 4.0 * count)
        .Add("pipelined_bytes", static_cast<double>(stalled.pipelined_bytes()))
        .Add("first_answer_ms", stalled.first_answer_ms())
        .Add("quiet_after_ms", stalled.quiet_after_ms())
        .Print();
    // Blocks until the caller closes its end of standard input; whatever is written there is
    // discarded.
    while (std::fgetc(stdin) != EOF) {
    }
    // A second line of output, with one held_ figure for each kind.
    ResultLine line;
    for (StalledClients::Kind kind : StalledClients::kKinds)
        line.Add(std::string("held_") + StalledClients::Name(kind), stalled.CountHeld(kind));
    line.Print();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        Arguments::Usage();
    std::string workload = argv[1];
    Arguments args(argc, argv);
    // Comes before any workload because every connection takes a file descriptor, and hold alone
    // opens count plus one.
    platform::RaiseOpenFileLimit();

    std::string error;
    bool done = false;
    if (workload == "make-file" || workload == "check-file") {
        // Both are static members with the same signature, so one pointer can stand for either.
        // These two workloads need no server and therefore neither port= nor root=.
        auto act = workload == "make-file" ? LoadGenerator::MakeFile : LoadGenerator::CheckFile;
        done = act(args.Text("path"), args.Number("size"), args.Number("seed"), error);
        if (done)
            ResultLine().Add("bytes", static_cast<double>(args.Number("size"))).Add("verified", "size+checksum").Print();
    } else {
        // Built before the workload is chosen, so port= and root= are required even by stalled,
        // which makes no other use of this object and sets its own deadline.
        LoadGenerator load(static_cast<uint16_t>(args.Number("port")), args.Text("root"),
                           args.Seconds("deadline", 300));
        if (workload == "upload")
            done = load.Upload(args.Number("size"), args.Number("chunk"), args.Number("seed"));
        else if (workload == "download")
            done = load.Download(args.Text("path"), args.Number("size"), static_cast<int32_t>(args.Number("chunk")),
                                 args.Number("seed"));
        else if (workload == "http-ranges")
            done = load.RangeDownload(args.Text("path"), args.Number("size"), args.Number("chunk"),
                                      args.Number("seed"));
        else if (workload == "small")
            done = load.SmallFiles(static_cast<int>(args.Number("count")), args.Number("size"),
                                   args.Number("barrier") != 0);
        else if (workload == "concurrent")
            done = load.ConcurrentUploads(static_cast<int>(args.Number("clients")), args.Number("size"),
                                          args.Number("chunk"));
        else if (workload == "hold")
            done = load.HoldConnections(static_cast<int>(args.Number("count")),
                                        static_cast<int>(args.Number("queries")), static_cast<int>(args.Number("pid")));
        else if (workload == "root-queries")
            done = load.RootQueries(static_cast<int>(args.Number("count")));
        else if (workload == "idle-chunks")
            done = load.IdleChunks(static_cast<int>(args.Number("clients")),
                                   static_cast<uint32_t>(args.Number("upload_chunk")), args.Text("path"),
                                   static_cast<int32_t>(args.Number("download_chunk")),
                                   static_cast<int>(args.Number("pid")));
        else if (workload == "stalled")
            return HoldStalled(static_cast<uint16_t>(args.Number("port")), static_cast<int>(args.Number("count")),
                               args.Number("pipeline"), args.Seconds("deadline", 300));
        else
            Arguments::Usage();
        // Copied out because load ends with this block, while the message is printed after it.
        error = load.error();
    }
    if (!done) {
        std::fprintf(stderr, "quorvel-load %s: %s\n", workload.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
