#pragma once
// Status reports to systemd through its notification socket (sd_notify).
//
// A process counts as started as a service when systemd gave it a
// notification socket (NOTIFY_SOCKET). Reports are safe from any thread.
#include <cstdint>
#include <string>

namespace platform {

class ServiceNotifier {
public:
    // The service states a report can carry.
    enum class State { StartPending, Running, StopPending, Stopped, Other };

    // True when the process has a notification socket to report to.
    static bool Available();

    // Sends one report: READY=1 for Running, STOPPING=1 for StopPending,
    // EXTEND_TIMEOUT_USEC for a pending state's wait hint, and for Stopped
    // the exit status, with ERRNO when error_number is not 0. Every report
    // carries status_text as its STATUS= line. True when sent.
    bool Report(State state, uint32_t wait_hint_ms, uint32_t exit_code, int error_number,
                const std::string& status_text);
};

}  // namespace platform
