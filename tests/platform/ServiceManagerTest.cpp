// The systemd unit that the service manager writes.
#include "platform/ServiceManager.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

TEST(ServiceManager, NamesTheUnitAfterTheServiceName)
{
    // Letters become lower case, spaces become hyphens, and the unit suffix is added.
    EXPECT_EQ("velmora-file-server.service", platform::ServiceManager("Velmora File Server").unit_name());
}

// systemd-analyze checks that ExecStart names an existing executable, so a
// path split at a space or read as specifiers fails it.
TEST(ServiceManager, TheUnitFilePassesSystemdAnalyzeVerifyWhateverThePathHolds)
{
    const char kAnalyze[] = "/usr/bin/systemd-analyze";
    struct stat status;
    if (stat(kAnalyze, &status) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    ScratchDirectory scratch;
    platform::ServiceManager manager("Velmora File Server");
    // Each name holds something a unit file may treat specially, such as a space that splits
    // arguments, "%n" as a specifier or "$HOME" as a variable.
    for (const char* directory : {"plain", "with space", "100%n", "$HOME", "semi;colon", "star*[x]", "caf\xc3\xa9", "~tilde"}) {
        scratch.MakeDirectory(directory);
        std::string executable = scratch.HostPath(std::string(directory) + "/quorvel");
        scratch.WriteFile(std::string(directory) + "/quorvel", "#!/bin/sh\n");
        // Verification wants an executable file, so the mode matters; the script itself is not
        // run.
        chmod(executable.c_str(), 0755);
        std::string unit_path = scratch.HostPath(manager.unit_name());
        // The temporary stream closes at the end of this statement, so the whole unit is on disk
        // before systemd-analyze reads it.
        std::ofstream(unit_path) << manager.UnitFileText("Velmora File Server", executable);

        ChildProcess analyze(kAnalyze, {"verify", unit_path}, scratch.HostPath("analyze.txt"));
        EXPECT_EQ(0, analyze.Wait(60000)) << directory << "\n" << analyze.Stderr();
        // A warning can leave the exit code at 0, so the error output must be empty too.
        EXPECT_EQ("", analyze.Stderr()) << directory;
    }
}

}  // namespace
