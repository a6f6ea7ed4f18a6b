#pragma once
// The process: reads the settings and the command line into the
// process-wide values, then does exactly one thing: one service-control
// action, the server in console mode (-d), or the server as a service.
// One per process, through ServerProcessSingleton; first thread only.
#include "audit/TransferLog.h"
#include "settings/OperationSettings.h"

#include <ace/Mutex.h>
#include <ace/Singleton.h>

#include <cstdint>
#include <string>

class ServerProcess {
public:
    // Initialises the ACE framework; the destructor finalises it.
    ServerProcess();
    ~ServerProcess();

    // 0 when the chosen action succeeded or the server ran and ended; -1
    // when a service-control action failed; for --check-config, 1 when the
    // check warned and 0 when it did not. Bad options end the process with
    // exit code 1 instead of returning.
    int Run(int argc, char* argv[]);

    // Applies the options to the flags, startup_type, server_root and
    // listen_port. Later options override earlier ones. The word "--" ends
    // the options; the words after it are ignored. --version and --help end
    // the process at once (exit code 0); --check-config sets check_config.
    void ParseArgs(int argc, char* argv[]);

    // Logs the usage text and ends the process with exit code 1.
    [[noreturn]] void PrintUsageAndExit();

    // Prints "quorvel a.b.c.d", the version the handshake reports, to
    // standard output and ends the process with exit code 0.
    [[noreturn]] void PrintVersionAndExit();

    // Prints the usage and the long options to standard output and ends the
    // process with exit code 0.
    [[noreturn]] void PrintHelpAndExit();

    char program_name[128] = "service";
    bool install = false;
    bool remove = false;
    bool start = false;
    bool kill = false;
    bool set_startup = false;
    bool debug = false;
    int32_t startup_type = 0;
    bool check_config = false;
    // Whether -p or -f gave the value in effect, for the settings check.
    bool port_from_command_line = false;
    bool root_from_command_line = false;

    // The listen, admission and transfer-log settings, read with the port
    // and the root.
    OperationSettings operations;

    // The transfer log of console and service mode, made just before the
    // server runs and never destroyed (it outlives every connection);
    // SIGUSR1 reopens its file. Null in every other mode.
    TransferLog* transfer_log = nullptr;

    // The one line that says what a start is running with: port, listen
    // address, root in server form and its host directory, settings file.
    std::string SettingsInEffect() const;

private:
    int RunConsoleMode();
    int RunServiceMode(char* argv0);
};

using ServerProcessSingleton = ACE_Singleton<ServerProcess, ACE_Mutex>;

// Makes root (UTF-8) end in exactly the form clients are told: a host-form
// root (/srv/files) becomes server form (\srv\files), it is cut to 259
// characters, never inside one, and a trailing backslash is added when
// missing. A root too long to take the backslash is cut by one character so
// that it still ends in one. size holds 259 characters.
void NormaliseRoot(char* root, size_t size);
