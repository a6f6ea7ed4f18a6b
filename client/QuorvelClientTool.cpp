// quorvel-client: the command-line client for scripts, cron jobs and checks.
#include "client/ClientCommandLine.h"
#include "client/ClientCommands.h"
#include "platform/Environment.h"

#include <ace/OS_NS_unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    ClientCommandLine::Environment environment;
    platform::GetEnvironmentValue("QUORVEL_HOST", &environment.host);
    platform::GetEnvironmentValue("QUORVEL_PORT", &environment.port);
    platform::GetEnvironmentValue("QUORVEL_TIMEOUT", &environment.timeout);
    platform::GetEnvironmentValue("QUORVEL_CODEPAGE", &environment.code_page);
    ClientCommandLine line;
    if (!line.Parse(argc, argv, environment)) {
        std::fprintf(stderr, "quorvel-client: %s\n%s", line.error().c_str(), ClientCommandLine::Usage());
        return ClientCommands::kUsage;
    }
    if (line.command == ClientCommandLine::Command::Help) {
        std::fputs(ClientCommandLine::Usage(), stdout);
        return ClientCommands::kDone;
    }
    if (line.command == ClientCommandLine::Command::Version) {
        // The build's project version, the same four numbers the server reports.
        std::puts("quorvel-client " QUORVEL_VERSION);
        return ClientCommands::kDone;
    }
    // A server that goes away mid-send must show as a lost connection (exit
    // code 3), not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    bool progress = !line.quiet && ACE_OS::isatty(ACE_STDERR);
    return ClientCommands(line, stdout, stderr, progress).Run();
}
