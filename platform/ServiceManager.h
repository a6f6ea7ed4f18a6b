#pragma once
// The service's systemd unit: its unit file, its enablement, and starting,
// stopping and querying it, all through systemctl run with fixed arguments
// (never a shell).
//
// The unit is named after the service name, lower case with dashes
// ("Velmora File Server" becomes velmora-file-server.service), and its file
// lives in /usr/local/lib/systemd/system, so that /etc/systemd/system stays
// free for the administrator's links, the mask among them.
//
// A package installs its unit file into /usr/lib/systemd/system (or
// /lib/systemd/system); that file belongs to the package. Install then
// refuses, because the unit is there already and one of ours in
// /usr/local would quietly take its place, and Remove leaves it alone; the
// start type and the start and stop commands work on it as on our own.
//
// When the environment variable QUORVEL_SYSTEMD_ROOT names a directory, every
// path is taken below it and systemctl works offline on it (--root): the unit
// file and its links can be installed, changed and removed there without a
// running systemd, but nothing can be started, stopped or queried.
//
// Every operation returns true on success and false with errno set: ENOENT
// for a unit that is not installed, EEXIST for one installed already (by
// us or by a package), EPERM for removing a unit that a package installed,
// EINVAL for an unknown start type or for an executable path that a unit
// cannot name (a quote, a backslash, a control character), ENOTSUP
// for start, stop and query under a scratch root, EIO when systemctl
// refused (its own message is on standard error). First thread only; each
// call waits for systemctl.
#include <initializer_list>
#include <string>

namespace platform {

class ServiceManager {
public:
    // How the unit starts: enabled at boot, only when asked (not enabled),
    // or never (masked, so that starting it is refused).
    enum class StartType { AtBoot, OnDemand, Disabled };

    // The unit's state as a service manager reports it. A start or stop job
    // that systemd has queued but not begun counts as pending already.
    enum class State { Stopped, StartPending, Running, StopPending };

    explicit ServiceManager(const std::string& service_name);

    // velmora-file-server.service for "Velmora File Server".
    const std::string& unit_name() const { return unit; }

    // Where the unit file is (below the scratch root when one is set).
    std::string UnitFilePath() const;

    // The unit file that a package installed, or empty when there is none.
    std::string PackagedUnitFilePath() const;

    // The unit file that runs executable (a full path) in service mode.
    std::string UnitFileText(const std::string& description, const std::string& executable) const;

    // Writes the unit file for the running executable and gives it the
    // start type; a failure leaves nothing installed. EEXIST when the unit
    // file exists already or a package installed the unit.
    bool Install(const std::string& description, StartType type);

    // Removes the unit's links and its file. A unit whose file is gone but
    // which systemd still runs counts as removed. EPERM when the only unit
    // file is the package's, which stays as it is.
    bool Remove();

    // Changes only how the installed unit (ours or the package's) starts.
    bool SetStartType(StartType type);

    // Asks systemd to start or stop the unit and returns without waiting.
    // EALREADY when it runs already; ESRCH when stopping a unit that is not
    // running; EPERM when starting a masked unit.
    bool Start();
    bool Stop();

    // The unit's state now.
    bool Query(State* state) const;

private:
    // Runs systemctl with the scratch root, if any, before arguments; its
    // standard output goes to output when given, else to ours.
    bool Systemctl(std::initializer_list<const char*> arguments, std::string* output = nullptr) const;

    // Query, and whether the unit is masked.
    bool Status(State* state, bool* masked) const;

    // Whether our own unit file exists.
    bool UnitFileExists() const;

    std::string root;
    std::string unit;
};

}  // namespace platform
