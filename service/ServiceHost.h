#pragma once
// Service mode: the log set-up of a service and the hand-over of the process
// to systemd, which runs the server loop on a service thread.
//
// Run and its dispatcher run on the first thread. ServiceMain runs on the
// service thread it starts; ServiceCtrlHandler on the thread that receives
// the stop signals.
#include <cstdint>
#include <string>

class NTQuorvel;

// The service object that ServiceMain and ServiceCtrlHandler work on; set on
// the first thread just before the dispatcher starts.
extern NTQuorvel* service_instance;

class ServiceHost {
public:
    // Logs to "ntsvc.log" in the working directory as well as standard
    // error, logs settings_line (what the start runs with), then runs the
    // service until it stops. Always 0: a process that systemd did not
    // start (no notification socket) logs "Couldn't start service" and ends
    // at once.
    static int Run(char* program_name, const std::string& settings_line);

    // The service thread's body: takes over the captured log destinations,
    // connects the service object to systemd, runs it, and reports it
    // stopped with its exit codes.
    static void ServiceMain(int argc, char* argv[]);

    // A control request from systemd: SIGTERM arrives as
    // SERVICE_CONTROL_STOP.
    static void ServiceCtrlHandler(uint32_t control_code);

private:
    // Runs ServiceMain on a new service thread and delivers stop signals
    // to ServiceCtrlHandler until that thread has ended. False, with errno
    // set, when the process was not started by systemd or the threads
    // could not be made.
    static bool StartServiceDispatcher(char* program_name);
};
