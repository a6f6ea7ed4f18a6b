/*
 * Turns the arguments and the environment's defaults into one command with its settings and
 * operands. Parse first looks for a request for help or the version, then walks the arguments
 * once, handing options to ParseOption and collecting operands. CheckOperands comes last, because
 * an option such as -r may follow the operands whose rule it changes. The first failure leaves its
 * reason in error_text and makes Parse return false. operands is appended to and not cleared, so
 * one object serves one call of Parse.
 */
#include "client/ClientCommandLine.h"

#include "client/RemotePath.h"

#include <cstdint>


namespace {

// Defaults such as 9200, 30 and 1m are written out here by hand, so a change to the constants in
// the class must be repeated in this text.
const char* const kUsage =
    "Usage: quorvel-client [-H host] [-p port] [-t seconds] [-c chunk] [-C codepage] [-q] COMMAND ...\n"
    "  ping                      handshake; print the server's version\n"
    "  root                      print the server root\n"
    "  put [-d DIR] FILE...      upload each file (dated directory unless -d), print each stored path\n"
    "  put -r [-d DIR] FOLDER    upload a folder's files, keeping its structure below DIR\n"
    "                            (DIR defaults to the folder's own name)\n"
    "  get REMOTE [LOCAL]        download; LOCAL - is standard output\n"
    "  rm REMOTE                 delete a file (emptied directories go too) and check that it is gone;\n"
    "                            a trailing \\ or / deletes a tree, which the server does not confirm\n"
    "REMOTE and DIR are relative to the server root, or full server paths (c:\\... or \\...).\n"
    "Options:\n"
    "  -H host    server host: a name, an IPv4 or IPv6 address (default $QUORVEL_HOST, else localhost)\n"
    "  -p port    server port (default $QUORVEL_PORT, else 9200)\n"
    "  -t seconds longest wait for a connect or for one reply (default $QUORVEL_TIMEOUT, else 30)\n"
    "  -c chunk   bytes per message, with an optional k or m suffix (default 1m)\n"
    "  -C codepage the server's code page, in which names and paths travel: 1252 (western Windows),\n"
    "             65001 (UTF-8), or another single-byte one (default $QUORVEL_CODEPAGE, else 1252)\n"
    "  -q         no progress bar\n"
    "  --help     print this text\n"
    "  --version  print the client's version\n"
    "Exit codes: 0 done, 1 the server refused or failed, 2 usage, 3 cannot connect, connection lost\n"
    "            or timed out, 4 a local file cannot be read or written.\n";

// A whole decimal number in [1, limit], or -1.
long long ParseCount(const std::string& text, long long multiplier, long long limit)
{
    // Twelve digits at most keep stoll from throwing and the product from overflowing:
    // 999999999999 times 1048576 is about 1.05e18, below the long long maximum of about 9.2e18. A
    // sign or a space is not a digit and so is refused too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
        return -1;
    long long value = std::stoll(text) * multiplier;
    return value >= 1 && value <= limit ? value : -1;
}

// Strips a k or m suffix and lets ParseCount multiply before it compares with the limit: 64k gives
// 65536, while 2048m gives 2147483648, one more than INT32_MAX, and so -1. A lone k leaves an
// empty text, which ParseCount refuses.
long long ParseSize(const std::string& text, long long limit)
{
    if (text.empty())
        return -1;
    switch (text.back()) {
    case 'k':
    case 'K':
        return ParseCount(text.substr(0, text.size() - 1), 1024, limit);
    case 'm':
    case 'M':
        return ParseCount(text.substr(0, text.size() - 1), 1024 * 1024, limit);
    default:
        return ParseCount(text, 1, limit);
    }
}

}  // namespace

const char* ClientCommandLine::Usage() { return kUsage; }

bool ClientCommandLine::Fail(const std::string& text)
{
    error_text = text;
    return false;
}

bool ClientCommandLine::Parse(int argc, const char* const argv[], const Environment& environment)
{
    // Help and the version are asked for even on a line that is wrong elsewhere.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        // The match is on the bare text, before options are paired with their values, so "-H
        // --help" asks for help as well. These words can be operands only after "--".
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            command = argument == "--version" ? Command::Version : Command::Help;
            return true;
        }
    }
    if (!environment.host.empty())
        host = environment.host;
    // An unusable QUORVEL_PORT or QUORVEL_TIMEOUT matters only when no
    // option replaces it.
    bool port_given = false;
    bool timeout_given = false;
    bool code_page_given = false;
    bool have_command = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        // A lone "-" is no option, so get can take it as standard output. The first argument of
        // this kind names the command and later ones are operands. This holds after "--" too, so
        // "-- put -x" uploads a file called -x.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            if (have_command) {
                operands.push_back(argument);
                continue;
            }
            static const struct {
                const char* name;
                Command command;
            } kCommands[] = {{"ping", Command::Ping}, {"root", Command::Root}, {"put", Command::Put},
                             {"get", Command::Get},   {"rm", Command::Remove}};
            for (const auto& known : kCommands)
                if (argument == known.name) {
                    command = known.command;
                    have_command = true;
                }
            if (!have_command)
                return Fail("unknown command '" + argument + "'");
            continue;
        }
        std::string name = argument.substr(1, 1);
        // A value may be attached or follow: -p9200 gives name p and value 9200, while "-p 9200"
        // leaves value empty here and takes the next argument below, whatever that looks like. A
        // flag with text attached is refused, so -qr does not mean -q and -r, and a long option
        // such as --quiet, read as name "-" with more text, fails the same way.
        std::string value = argument.substr(2);
        bool takes_value = name == "H" || name == "p" || name == "t" || name == "c" || name == "C" || name == "d";
        if (takes_value && value.empty()) {
            if (i + 1 >= argc)
                return Fail("option -" + name + " needs a value");
            value = argv[++i];
        } else if (!takes_value && !value.empty()) {
            return Fail("unknown option '" + argument + "'");
        }
        // The value pointer is null for flags and unknown names, so ParseOption may read it only
        // for the names listed in takes_value.
        if (!ParseOption(name, takes_value ? &value : nullptr, have_command))
            return false;
        port_given = port_given || name == "p";
        timeout_given = timeout_given || name == "t";
        code_page_given = code_page_given || name == "C";
    }
    if (!have_command)
        return Fail("no command given");
    // ParseOption applies the same ranges to the environment's text as to an option's. Its message
    // does not mention the variable, so Fail is called again with the earlier error_text placed
    // behind the variable's name.
    if (!port_given && !environment.port.empty() && !ParseOption("p", &environment.port, false))
        return Fail("QUORVEL_PORT: " + error_text);
    if (!timeout_given && !environment.timeout.empty() && !ParseOption("t", &environment.timeout, false))
        return Fail("QUORVEL_TIMEOUT: " + error_text);
    if (!code_page_given && !environment.code_page.empty() && !ParseOption("C", &environment.code_page, false))
        return Fail("QUORVEL_CODEPAGE: " + error_text);
    return CheckOperands();
}

bool ClientCommandLine::ParseOption(const std::string& option, const std::string* value, bool after_command)
{
    if (option == "H") {
        if (value->empty())
            return Fail("empty host");
        host = *value;
    } else if (option == "p") {
        long long number = ParseCount(*value, 1, 65535);
        if (number < 0)
            return Fail("port must be a number from 1 to 65535, not '" + *value + "'");
        port = static_cast<uint16_t>(number);
    } else if (option == "t") {
        long long number = ParseCount(*value, 1, kLongestTimeout);
        if (number < 0)
            return Fail("time limit must be whole seconds from 1 to " + std::to_string(kLongestTimeout) + ", not '" +
                        *value + "'");
        timeout = static_cast<int>(number);
    } else if (option == "c") {
        long long number = ParseSize(*value, INT32_MAX);
        if (number < 0)
            return Fail("chunk must be from 1 byte to 2 GiB - 1, not '" + *value + "'");
        chunk = static_cast<int32_t>(number);
    } else if (option == "C") {
        long long number = ParseCount(*value, 1, 65535);
        if (number < 0)
            return Fail("code page must be a number such as 1252 or 65001, not '" + *value + "'");
        code_page = static_cast<int>(number);
    } else if (option == "q") {
        quiet = true;
    } else if ((option == "d" || option == "r") && after_command && command == Command::Put) {
        // -r comes with a null value and must be dealt with before the value is looked at. An
        // empty -d is refused because an empty directory stands for the dated one.
        if (option == "r")
            recursive = true;
        else if (value->empty())
            return Fail("empty directory for -d");
        else
            directory = *value;
    } else if (option == "d" || option == "r") {
        return Fail("option -" + option + " belongs to put and follows it");
    } else {
        return Fail("unknown option '-" + option + "'");
    }
    return true;
}

bool ClientCommandLine::CheckOperands()
{
    size_t count = operands.size();
    switch (command) {
    case Command::Ping:
    case Command::Root:
        return count == 0 || Fail("this command takes no operands");
    case Command::Put:
        if (recursive)
            return count == 1 || Fail("put -r takes one folder");
        return count >= 1 || Fail("put needs at least one file");
    case Command::Get:
        if (count < 1 || count > 2)
            return Fail("get takes REMOTE and an optional LOCAL");
        // An empty base name means that REMOTE names no file. ClientCommands::Get also relies on a
        // non-empty name for its default local target.
        return !RemotePath::BaseName(operands[0]).empty() || Fail("get needs a file, not the folder '" + operands[0] + "'");
    case Command::Remove:
        if (count != 1)
            return Fail("rm takes one REMOTE");
        return !operands[0].empty() || Fail("empty remote path");
    case Command::Help:
    case Command::Version:
        break;
    }
    return true;
}
