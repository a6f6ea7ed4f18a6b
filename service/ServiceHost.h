#pragma once
// Service mode: the log set-up of a service and the hand-over of the process
// to the service manager, which runs the server loop on a service thread.
class ServiceHost {
public:
    // Logs to "ntsvc.log" in the working directory as well as standard
    // error, then runs the service until it stops. Always 0: a process that
    // was not started as a service logs "Couldn't start service" and ends.
    static int Run(char* program_name);
};
