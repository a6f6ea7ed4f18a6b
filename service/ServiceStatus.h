/*
 * Gives the Win32 service-control numbers as plain constants, with a struct whose defaults
 * describe an own-process service that accepts a stop request.
 */
#pragma once
// The status a service reports to its service manager, with the state,
// control and exit codes that the reports carry.
#include <cstdint>

constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
constexpr uint32_t SERVICE_PAUSED = 7;

constexpr uint32_t SERVICE_ACCEPT_STOP = 1;

constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_DISABLED = 4;

constexpr uint32_t NO_ERROR_CODE = 0;
// As win32_exit_code, this value says that the code to read is the one in
// service_specific_exit_code.
constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;

struct ServiceStatus {
    uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
    // Zero is none of the states above, so a fresh object names no state until one is assigned.
    uint32_t current_state = 0;
    uint32_t controls_accepted = SERVICE_ACCEPT_STOP;
    uint32_t win32_exit_code = 0;
    uint32_t service_specific_exit_code = 0;
    uint32_t checkpoint = 0;
    uint32_t wait_hint = 0;
};
