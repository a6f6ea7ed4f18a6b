/*
 * Turns each report into newline-separated assignments and hands them to libsystemd in one call,
 * so the state and its text reach systemd together. No state is kept between calls.
 */
#include "platform/ServiceNotifier.h"

#include <cstdlib>
#include <systemd/sd-daemon.h>

namespace platform {

bool ServiceNotifier::Available()
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket != nullptr && socket[0] != '\0';
}

bool ServiceNotifier::Report(State state, uint32_t wait_hint_ms, uint32_t exit_code, int error_number,
                             const std::string& status_text)
{
    std::string message = "STATUS=" + status_text + "\n";
    switch (state) {
    case State::Running:
        message += "READY=1\n";
        break;
    case State::StopPending:
        // The hint is widened to 64 bits before milliseconds become microseconds: 5,000,000 ms
        // gives 5,000,000,000, which no longer fits in 32 bits.
        message += "STOPPING=1\nEXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{wait_hint_ms} * 1000) + "\n";
        break;
    case State::StartPending:
        message += "EXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{wait_hint_ms} * 1000) + "\n";
        break;
    case State::Stopped:
        message += "EXIT_STATUS=" + std::to_string(exit_code) + "\n";
        // systemd shows ERRNO in the unit's status, which is where an
        // administrator looks for why the service ended.
        if (error_number != 0)
            message += "ERRNO=" + std::to_string(error_number) + "\n";
        break;
    case State::Other:
        break;
    }
    // sd_notify gives 0 when there is no notification socket and a negative value on failure, so
    // only a positive result counts as sent. The first argument 0 keeps NOTIFY_SOCKET in the
    // environment for later reports.
    return sd_notify(0, message.c_str()) > 0;
}

}  // namespace platform
