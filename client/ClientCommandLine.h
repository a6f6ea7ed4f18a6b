#pragma once
// The command line of quorvel-client, parsed into what the commands need.
// Pure text work: the environment's defaults come in as arguments, so the
// caller decides where they are read from.
//
//   quorvel-client [-H host] [-p port] [-t seconds] [-c chunk] [-C codepage] [-q] COMMAND ...
//
// Global options may stand before or after the command; -d and -r belong to
// put and only follow it. "--" ends the options.
#include <cstdint>
#include <string>
#include <vector>

class ClientCommandLine {
public:
    enum class Command { Help, Version, Ping, Root, Put, Get, Remove };

    static constexpr uint16_t kDefaultPort = 9200;
    static constexpr int32_t kDefaultChunk = 1024 * 1024;
    // The server's own limit on a wait, and so the client's default.
    static constexpr int kDefaultTimeout = 30;
    static constexpr int kLongestTimeout = 24 * 60 * 60;
    // The code page servers use unless set otherwise.
    static constexpr int kDefaultCodePage = 1252;

    // Defaults from the environment, each empty when its variable is unset.
    struct Environment {
        std::string host;     // QUORVEL_HOST
        std::string port;     // QUORVEL_PORT
        std::string timeout;  // QUORVEL_TIMEOUT
        std::string code_page;  // QUORVEL_CODEPAGE
    };

    // The usage text that --help prints and usage errors end with.
    static const char* Usage();

    // Parses argv[1..argc-1]; options override the environment's defaults.
    // False on a usage error, with the reason in error().
    bool Parse(int argc, const char* const argv[], const Environment& environment = {});

    const std::string& error() const { return error_text; }

    Command command = Command::Help;
    std::string host = "localhost";
    uint16_t port = kDefaultPort;
    // The longest a connect, or one wait for the server, may take (-t).
    int timeout = kDefaultTimeout;
    int32_t chunk = kDefaultChunk;
    // The server's code page (-C), in which names and paths go to it and
    // come back; whether it can be used is judged when the command runs.
    int code_page = kDefaultCodePage;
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
