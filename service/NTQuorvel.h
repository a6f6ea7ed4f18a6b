#pragma once
// The service object: the server loop (svc), its stop path
// (handle_control), and the status it reports to the service manager.
// One per process, through NTQuorvelSingleton; created on the first thread,
// which also creates the process-wide reactor with it.
//
// svc runs on one thread (the first thread in console mode, the service
// thread in service mode); handle_control may be called from any thread.
#include "service/ServiceStatus.h"
#include "settings/OperationSettings.h"

#include <ace/INET_Addr.h>
#include <ace/OS_Log_Msg_Attributes.h>
#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Task.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {
class ServiceNotifier;
}
class EventLoopGroup;
class TransferLog;

class NTQuorvel : public ACE_Task<ACE_MT_SYNCH> {
public:
    // Start time-out: the wait hint of pending states, in milliseconds.
    static constexpr uint32_t kStartTimeoutMs = 5000;

    NTQuorvel();
    ~NTQuorvel() override;

    // Service name and display name.
    void name(const char* service_name, const char* display_name);

    // The server loop: starts loop_threads event loops for the connections,
    // listens on the low 16 bits of listen_port on this thread and hands
    // each connection to a loop, until a stop is requested; then closes the
    // listener and every connection. 0 after an orderly stop, -1 when the
    // loops or the listener could not be made or opened (errno says why).
    int svc() override;

    // STOP and SHUTDOWN end the loop after its current pass (a second one
    // ends the grace of a graceful stop); INTERROGATE
    // re-reports the status; other codes are ignored. Any thread.
    virtual int handle_control(uint32_t control_code);

    // The service's run on the service thread: reports START_PENDING
    // (accepting no control for that one report), runs svc, and keeps its
    // result as the exit codes that fini reports. Always 0.
    int open(void* args = nullptr) override;

    // Reports SERVICE_STOPPED with the exit codes that open kept.
    int fini() override;

    // The calling thread's log destinations, taken on the first thread and
    // given to the service thread, which calls inherit once per capture.
    void capture_log_msg_attributes();
    void inherit_log_msg_attributes();

    // Publishes a new state. Pending states carry wait_hint (or the start
    // time-out when 0) and advance the checkpoint after the report; other
    // states reset it. 0 when the service manager took the report, -1 when
    // there is none to take it (console mode).
    int report_status(uint32_t new_state, uint32_t wait_hint = 0);

    // The status as last reported.
    ServiceStatus status() const;

    // What the start-up read for the exposure controls and where finished
    // operations are recorded (log: null for none, else outliving the
    // service object). Before svc, on the first thread.
    void set_operations(const OperationSettings& settings, TransferLog* log)
    {
        operations = settings;
        transfer_log = log;
    }

    // Where reports go; none in console mode.
    void set_status_channel(platform::ServiceNotifier* channel) { svc_handle = channel; }

    // Service-control actions of the command line, on the service's systemd
    // unit. 0 on success, -1 with errno set. Start and stop succeed once
    // systemd took the request; they then wait until the unit runs or has
    // stopped, giving up without an error when a query fails or two
    // queries in a row show the same pending state. Insert and remove
    // refuse a unit that came with a package and log what to do instead.
    int insert(uint32_t start_type);
    int remove();
    int start_svc();
    int stop_svc();
    int startup(uint32_t start_type);

    bool stop_requested_flag() const { return stop_requested.load() != 0; }

private:
    // svc without the clearing of stop_requested at its end.
    int Serve();

    // The address the listener binds, from listen_port and the settings.
    bool ListenAddress(ACE_INET_Addr& address) const;

    // The grace of a graceful stop (stop_grace_seconds above 0).
    void LetTransfersFinish(EventLoopGroup& loops);

    // 0 when the service manager took the current status, else -1.
    // Called with status_lock held.
    int ReportToServiceManager();

    void wait_for_service_state(uint32_t desired_state);

    std::string service_name;
    std::string display_name;
    std::atomic<int> stop_requested{0};
    // The status is reported from the service thread and from the thread
    // that delivers stop requests.
    mutable std::mutex status_lock;
    ServiceStatus svc_status;
    ACE_OS_Log_Msg_Attributes log_msg_attributes;
    platform::ServiceNotifier* svc_handle = nullptr;
    OperationSettings operations;
    TransferLog* transfer_log = nullptr;
};

using NTQuorvelSingleton = ACE_Singleton<NTQuorvel, ACE_SYNCH_MUTEX>;
