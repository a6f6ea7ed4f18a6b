#include "service/ServerProcess.h"

#include "platform/CodePageConverter.h"
#include "platform/DriveTable.h"
#include "platform/JournalStream.h"
#include "platform/ProcessLimits.h"
#include "platform/Registry.h"
#include "platform/ReopenSignalWatcher.h"
#include "protocol/ModuleVersion.h"
#include "platform/StopSignalWatcher.h"
#include "platform/SystemError.h"
#include "service/NTQuorvel.h"
#include "service/ServiceHost.h"
#include "service/SettingsCheck.h"
#include "settings/DriveSettings.h"
#include "settings/OperationSettings.h"
#include "settings/ProcessValues.h"
#include "settings/Settings.h"
#include "util/StringFunctions.h"

#include <ace/ACE.h>
#include <ace/Init_ACE.h>
#include <ace/Get_Opt.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const char kOptionString[] = "i:rskt:df:p:";

const char kUsageText[] =
    "Usage: %s -in -r -s -k -tn -d -fn -pn\n"
    "  -i: Install this program as an NT service, with specified startup\n"
    "  -r: Remove this program from the Service Manager\n"
    "  -s: Start the service\n"
    "  -k: Kill the service\n"
    "  -t: Set startup for an existing service\n"
    "  -d: Debug; run as a regular application\n"
    "  -f: Set file directory root\n"
    "  -p: Set the port to listen on\n";

// --help adds the long options to the usage; the short text above stays as
// it always was, because a bad option still prints it.
const char kLongOptionsText[] =
    "  --check-config: Check the settings and show the value in effect of each\n"
    "  --version: Show the version\n"
    "  --help: Show this text\n";

// How many words ACE_Get_Opt is to see: all of them up to the word "--"
// that ends the options. ACE's parser skips a "--" but then goes on reading
// options after it. A "--" that is an option's value (-f --) is a value, as
// the parser will take it.
int WordsBeforeOptionsEnd(int argc, char* argv[])
{
    for (int index = 1; index < argc; ++index) {
        const char* word = argv[index];
        if (std::strcmp(word, "--") == 0)
            return index;
        if (word[0] != '-' || word[1] == '-')
            continue;
        for (const char* letter = word + 1; *letter != '\0' && *letter != ':'; ++letter) {
            const char* option = std::strchr(kOptionString, *letter);
            if (option == nullptr || option[1] != ':')
                continue;
            if (letter[1] == '\0')
                ++index;
            break;
        }
    }
    return argc;
}

// Made once and never destroyed: connections still open at exit end, and
// may log, when the framework tears the reactor down, after the singletons
// are gone.
TransferLog* ProcessTransferLog(const std::string& xferlog_path)
{
    static TransferLog* log = new TransferLog(xferlog_path, platform::StandardErrorIsJournal());
    return log;
}

void ConsoleCtrlHandler(int)
{
    NTQuorvelSingleton::instance()->handle_control(SERVICE_CONTROL_STOP);
}

}  // namespace

void NormaliseRoot(char* root, size_t size)
{
    if (root[0] == '/') {
        for (char* c = root; *c != '\0'; ++c)
            if (*c == '/')
                *c = '\\';
    }
    std::string text = platform::CodePageConverter::Utf8Prefix(root, kMaxPath - 1);
    if (text.empty() || text.back() != '\\')
        text = platform::CodePageConverter::Utf8Prefix(text, kMaxPath - 2) + '\\';
    CopyString(root, text.c_str(), size);
}

ServerProcess::ServerProcess() { ACE::init(); }

ServerProcess::~ServerProcess() { ACE::fini(); }

int ServerProcess::Run(int argc, char* argv[])
{
    // Before the reactor exists: it is sized to the limit in force.
    platform::RaiseOpenFileLimit();
    platform::IgnoreFileSizeSignal();
    platform::IgnoreBrokenPipeSignal();

    NTQuorvel* service = NTQuorvelSingleton::instance();
    service->name(service_name, service_name);

    SetRegistryHive(platform::kLocalMachineKey);
    SetRegistryRootName("Harrowby");
    GetSettingInt(service_name, "QuorvelMgr", "Port", default_port, &listen_port);
    GetSettingInt(service_name, "QuorvelMgr", "Threads", 0, &loop_threads);
    GetSettingInt(service_name, "QuorvelMgr", "StopGraceSeconds", 0, &stop_grace_seconds);
    GetSettingInt(service_name, "QuorvelMgr", "CodePage", kDefaultCodePage, &code_page);
    GetSettingString(service_name, "QuorvelMgr", "Root", default_root, server_root, sizeof server_root);
    ApplyDriveSettings();
    NormaliseRoot(server_root, sizeof server_root);
    operations = ReadOperationSettings();

    ParseArgs(argc, argv);
    if (check_config)
        return SettingsCheck(port_from_command_line, root_from_command_line).Run(std::cout) == 0 ? 0 : 1;

    struct Action {
        bool chosen;
        int (*perform)(NTQuorvel*, uint32_t);
        const char* word;
    };
    const Action actions[] = {
        {install && !remove, [](NTQuorvel* s, uint32_t type) { return s->insert(type); }, "insert"},
        {remove && !install, [](NTQuorvel* s, uint32_t) { return s->remove(); }, "remove"},
        {start && kill, nullptr, nullptr},
        {start, [](NTQuorvel* s, uint32_t) { return s->start_svc(); }, "start"},
        {kill, [](NTQuorvel* s, uint32_t) { return s->stop_svc(); }, "stop"},
        {set_startup, [](NTQuorvel* s, uint32_t type) { return s->startup(type); }, "set startup"},
    };
    for (const Action& action : actions) {
        if (!action.chosen)
            continue;
        if (action.perform == nullptr)
            PrintUsageAndExit();
        if (action.perform(service, static_cast<uint32_t>(startup_type)) == 0)
            return 0;
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), action.word));
        return -1;
    }
    // The records of finished operations, and the signal that log rotation
    // sends to have the xferlog file reopened; the watcher is started here,
    // on the first thread, before any thread that must not take the signal.
    transfer_log = ProcessTransferLog(operations.transfer_log);
    platform::ReopenSignalWatcher reopen_signal;
    TransferLog* log = transfer_log;
    if (!reopen_signal.Start([log] { log->Reopen(); }))
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("reopen signal")));
    service->set_operations(operations, transfer_log);
    int result = debug ? RunConsoleMode() : RunServiceMode(argv[0]);
    reopen_signal.Stop();
    return result;
}

std::string ServerProcess::SettingsInEffect() const
{
    const platform::Registry& registry = platform::Registry::Instance();
    std::string port = std::to_string(listen_port & 0xFFFF);
    if ((listen_port & 0xFFFF) != listen_port)
        port += " (" + std::to_string(listen_port) + " given)";
    std::string address = operations.listen_address.empty() ? "0.0.0.0 (every IPv4 address)" : operations.listen_address;
    return "Settings in effect: port " + port + ", listen address " + address + ", root " + server_root + " = " +
           platform::ToHostPath(server_root) + ", code page " + std::to_string(code_page) + ", settings file " +
           registry.file() +
           (registry.file_read() ? "" : " (not read)");
}

void ServerProcess::ParseArgs(int argc, char* argv[])
{
    const int option_words = WordsBeforeOptionsEnd(argc, argv);
    ACE_Get_Opt options(option_words, argv, kOptionString, 1, 0, ACE_Get_Opt::PERMUTE_ARGS, 0);
    for (int option; (option = options()) != EOF;) {
        switch (option) {
        case 'i':
            install = true;
            startup_type = std::atoi(options.opt_arg());
            if (startup_type <= 0)
                PrintUsageAndExit();
            break;
        case 'r':
            remove = true;
            break;
        case 's':
            start = true;
            break;
        case 'k':
            kill = true;
            break;
        case 't':
            set_startup = true;
            startup_type = std::atoi(options.opt_arg());
            if (startup_type <= 0)
                PrintUsageAndExit();
            break;
        case 'd':
            debug = true;
            break;
        case 'f':
            CopyString(server_root, options.opt_arg(), sizeof server_root);
            NormaliseRoot(server_root, sizeof server_root);
            root_from_command_line = true;
            break;
        case 'p':
            listen_port = std::atoi(options.opt_arg());
            port_from_command_line = true;
            break;
        default: {
            // A bare -i as the last word is the one missing value allowed:
            // it installs for automatic start.
            if (options.opt_ind() == option_words && std::strcmp(argv[option_words - 1], "-i") == 0) {
                install = true;
                startup_type = SERVICE_AUTO_START;
                break;
            }
            // The parser knows no long options, so it reports these three as
            // unknown, with the word just behind opt_ind. Only the exact
            // words count: --vers is as unknown as --port.
            const char* word = argv[options.opt_ind() - 1];
            if (std::strcmp(word, "--version") == 0)
                PrintVersionAndExit();
            if (std::strcmp(word, "--help") == 0)
                PrintHelpAndExit();
            if (std::strcmp(word, "--check-config") == 0) {
                check_config = true;
                break;
            }
            PrintUsageAndExit();
        }
        }
    }
}

void ServerProcess::PrintUsageAndExit()
{
    ACE_DEBUG((LM_INFO, kUsageText, program_name));
    ACE_OS::exit(1);
}

void ServerProcess::PrintVersionAndExit()
{
    // The record the handshake reports, read from the running file, so the
    // two can never disagree.
    ModuleVersion version;
    uint32_t most = 0;
    uint32_t least = 0;
    version.GetFileVersion(&most, &least);
    std::printf("quorvel %u.%u.%u.%u\n", most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF);
    ACE_OS::exit(0);
}

void ServerProcess::PrintHelpAndExit()
{
    std::printf(kUsageText, program_name);
    std::fputs(kLongOptionsText, stdout);
    ACE_OS::exit(0);
}

int ServerProcess::RunConsoleMode()
{
    ACE_DEBUG((LM_INFO, ACE_TEXT("%s\n"), SettingsInEffect().c_str()));
    platform::StopSignalWatcher watcher;
    if (!watcher.Start(ConsoleCtrlHandler))
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("console control")));
    NTQuorvelSingleton::instance()->svc();
    watcher.Stop();
    return 0;
}

int ServerProcess::RunServiceMode(char* argv0)
{
    return ServiceHost::Run(argv0, SettingsInEffect());
}
