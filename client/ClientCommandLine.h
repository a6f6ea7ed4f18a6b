#pragma once
// The command line of quorvel-client, parsed into what the commands need.
// Pure text work: the environment's defaults come in as arguments, so the
// caller decides where they are read from.
//
//   quorvel-client [-H host] [-p port] [-c chunk] [-q] COMMAND ...
//
// Global options may stand before or after the command; -d and -r belong to
// put and only follow it. "--" ends the options.
#include <cstdint>
#include <string>
#include <vector>

class ClientCommandLine {
public:
    enum class Command { Help, Ping, Root, Put, Get, Remove };

    static constexpr uint16_t kDefaultPort = 9200;
    static constexpr int32_t kDefaultChunk = 1024 * 1024;

    // The usage text that --help prints and usage errors end with.
    static const char* Usage();

    // Parses argv[1..argc-1]. env_host and env_port are the values of
    // QUORVEL_HOST and QUORVEL_PORT, empty when unset; options override
    // them. False on a usage error, with the reason in error().
    bool Parse(int argc, const char* const argv[], const std::string& env_host = "",
               const std::string& env_port = "");

    const std::string& error() const { return error_text; }

    Command command = Command::Help;
    std::string host = "localhost";
    uint16_t port = kDefaultPort;
    int32_t chunk = kDefaultChunk;
    bool quiet = false;
    // put: the directory below the root (-d); empty asks for a dated one.
    std::string directory;
    // put -r: operands[0] is a folder whose files go up with their structure.
    bool recursive = false;
    // Files to put, or REMOTE [LOCAL] for get, or REMOTE for rm.
    std::vector<std::string> operands;

private:
    bool Fail(const std::string& text);
    bool ParseOption(const std::string& option, const std::string* value, bool after_command);
    bool CheckOperands();

    std::string error_text;
};
