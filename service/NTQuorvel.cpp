#include "service/NTQuorvel.h"

#include "platform/Clock.h"
#include "platform/CodePageConverter.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceNotifier.h"
#include "platform/SystemError.h"
#include "protocol/ConnectionContext.h"
#include "server/Connection_Acceptor.h"
#include "server/Admission.h"
#include "server/EventLoopGroup.h"
#include "settings/ProcessValues.h"
#include "transfer/UploadPart.h"
#include "util/WorkerThread.h"

#include <ace/ACE.h>
#include <ace/Dev_Poll_Reactor.h>
#include <ace/INET_Addr.h>
#include <ace/OS_NS_arpa_inet.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Log_Msg.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>

#include <cerrno>
#include <netinet/in.h>
#include <new>
#include <string>

namespace {

// What clients are told: the root in the code page, at most 259 characters
// and ending in a backslash as ever, the last character giving way to it
// when the root is full. The cuts fall between characters in both texts.
// False (EILSEQ) when the code page cannot write the root.
bool RootInCodePage(const char* root, const platform::CodePageConverter& code_page, std::string& text)
{
    const size_t limit = kMaxPath - 1;
    if (!code_page.FromUtf8(platform::CodePageConverter::Utf8Prefix(root, limit), &text))
        return false;
    text.resize(code_page.CutLength(text, limit));
    if (text.empty() || text.back() != '\\') {
        text.resize(code_page.CutLength(text, limit - 1));
        text += '\\';
    }
    return true;
}

// The process-wide reactor is epoll-based so that the server is not bounded
// by select's 1,024 descriptors. It is sized to the open-file limit in force
// when the service object is made (the entry point raises it first), so any
// descriptor the process can open can be registered.
ACE_Reactor* ProcessReactor()
{
    static ACE_Reactor* reactor = [] {
        ACE_Reactor* made = new ACE_Reactor(new ACE_Dev_Poll_Reactor(ACE::max_handles()), true);
        ACE_Reactor* previous = ACE_Reactor::instance(made, true);
        delete previous;
        return made;
    }();
    return reactor;
}

bool IsPending(uint32_t state)
{
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// -i and -r fail on a unit that came with a package; the reason alone
// ("File exists", "Operation not permitted") does not say what to do instead.
void ExplainPackagedUnit(const platform::ServiceManager& manager, int refused_with, const char* advice)
{
    int error = errno;
    std::string packaged = manager.PackagedUnitFilePath();
    if (error == refused_with && !packaged.empty())
        ACE_DEBUG((LM_INFO, ACE_TEXT("%s comes with the installed package (%s): %s.\n"), manager.unit_name().c_str(),
                   packaged.c_str(), advice));
    errno = error;
}

bool UnitStartType(uint32_t start_type, platform::ServiceManager::StartType* type)
{
    using StartType = platform::ServiceManager::StartType;
    switch (start_type) {
    case SERVICE_AUTO_START:
        *type = StartType::AtBoot;
        return true;
    case SERVICE_DEMAND_START:
        *type = StartType::OnDemand;
        return true;
    case SERVICE_DISABLED:
        *type = StartType::Disabled;
        return true;
    default:
        platform::SetLastError(EINVAL);
        return false;
    }
}

uint32_t ServiceState(platform::ServiceManager::State state)
{
    using State = platform::ServiceManager::State;
    switch (state) {
    case State::StartPending:
        return SERVICE_START_PENDING;
    case State::Running:
        return SERVICE_RUNNING;
    case State::StopPending:
        return SERVICE_STOP_PENDING;
    case State::Stopped:
        break;
    }
    return SERVICE_STOPPED;
}

}  // namespace

NTQuorvel::NTQuorvel() { reactor(ProcessReactor()); }

// A wake-up still queued holds a reference to this object, which the reactor
// would release after the object is gone.
NTQuorvel::~NTQuorvel() { reactor()->purge_pending_notifications(this); }

void NTQuorvel::name(const char* new_service_name, const char* new_display_name)
{
    service_name = new_service_name;
    display_name = new_display_name;
}

int NTQuorvel::svc()
{
    int result = Serve();
    // A stop that came while the service was still starting was held for
    // this run and acted on before its first pass; cleared only now, once
    // the run has ended, ready for the next.
    stop_requested = 0;
    return result;
}

int NTQuorvel::Serve()
{
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Service::svc\n")));
    std::string why;
    const std::shared_ptr<const platform::CodePageConverter> converter =
        platform::CodePageConverter::Open(code_page, &why);
    if (!converter) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("Unable to serve: %s\n"), why.c_str()));
        errno = EINVAL;
        return -1;
    }
    ConnectionContext context;
    if (!RootInCodePage(server_root, *converter, context.root)) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("Unable to use the file root %s: it is not text that code page %d can write\n"),
                   server_root, code_page));
        errno = EILSEQ;
        return -1;
    }
    const std::string unusable_root = context.root_directory.Open(context.root, converter);
    if (!unusable_root.empty()) {
        const int error = errno;
        ACE_ERROR((LM_ERROR, ACE_TEXT("%s\n"), unusable_root.c_str()));
        errno = error;
        return -1;
    }
    context.atomic_uploads = operations.atomic_uploads;
    context.sync_on_complete = operations.sync_on_complete;
    // Flushes wait for the disk here rather than on a loop, whose other
    // connections would wait with them. Declared after the context, whose
    // root its work uses: it ends, its last flush done, before the context.
    WorkerThread disk_worker;
    if (context.sync_on_complete && disk_worker.Start())
        context.disk_worker = &disk_worker;
    // Before the first connection, so no upload of this run is mistaken
    // for a leftover.
    if (context.atomic_uploads)
        UploadPart::RemoveLeftovers(context.root, context.root_directory);
    // As a service the loop runs on the service thread, not on the thread
    // that made the reactor.
    if (report_status(SERVICE_RUNNING) == 0)
        reactor()->owner(ACE_Thread::self());

    context.idle_timeout_ms = operations.idle_timeout_seconds * 1000;
    context.transfer_log = transfer_log;
    context.shared_root_lock = operations.shared_root_lock;
    ACE_INET_Addr address;
    if (!ListenAddress(address)) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("NTQuorvel::svc")));
        return -1;
    }
    AllowList allowed(operations.allow_from);
    ConnectionLimits limits(operations.max_connections, operations.max_connections_per_client);
    Admission admission(allowed, limits, transfer_log);
    // The loops start only once the listener is open: a failure before
    // leaves nothing to stop, and errno as the failure left it.
    EventLoopGroup loops(loop_threads);
    CConnection_Acceptor* acceptor =
        new (std::nothrow) CConnection_Acceptor(reactor(), loops, context, admission);
    if (acceptor == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Service listening on port %d\n"), listen_port));
    if (acceptor->open(address) == -1) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("NTQuorvel::svc")));
        // Nothing holds an acceptor that never registered: release it, and
        // keep errno for the caller's exit code.
        int error = errno;
        acceptor->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::NULL_MASK);
        errno = error;
        return -1;
    }
    if (const int error = loops.Start(); error != 0) {
        errno = error;
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("NTQuorvel::svc")));
        reactor()->remove_handler(acceptor, ACE_Event_Handler::ACCEPT_MASK);
        errno = error;
        return -1;
    }
    while (stop_requested == 0)
        reactor()->handle_events();
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Shutting down\n")));
    // The listener and the loops end with this run: the connections and
    // the context they share must not outlive it.
    reactor()->remove_handler(acceptor, ACE_Event_Handler::ACCEPT_MASK);
    if (stop_grace_seconds > 0)
        LetTransfersFinish(loops);
    loops.Stop();
    return 0;
}

// Every IPv4 address, or the numeric address the settings name (never a
// name to look up); an IPv6 address also serves IPv4 clients, mapped. False
// (errno EINVAL) for an address that is not numeric.
bool NTQuorvel::ListenAddress(ACE_INET_Addr& address) const
{
    const u_short port = static_cast<u_short>(listen_port & 0xFFFF);
    if (operations.listen_address.empty())
        return address.set(port, static_cast<ACE_UINT32>(INADDR_ANY)) == 0;
    const char* text = operations.listen_address.c_str();
    in6_addr numeric;
    const int family = ACE_OS::inet_pton(AF_INET, text, &numeric) == 1    ? AF_INET
                       : ACE_OS::inet_pton(AF_INET6, text, &numeric) == 1 ? AF_INET6
                                                                          : AF_UNSPEC;
    if (family == AF_UNSPEC || address.set(port, text, 1, family) != 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The listener is closed already, so no new client gets in; transfers in
// progress run on until they end, the grace runs out, or a second stop
// request cuts it short.
void NTQuorvel::LetTransfersFinish(EventLoopGroup& loops)
{
    const uint32_t grace_ms = static_cast<uint32_t>(stop_grace_seconds) * 1000;
    report_status(SERVICE_STOP_PENDING, grace_ms + kStartTimeoutMs);
    loops.BeginDrain();
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Letting transfers finish for up to %d seconds\n"), stop_grace_seconds));
    const ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(stop_grace_seconds);
    while (stop_requested < 2 && loops.Busy() > 0 && ACE_OS::gettimeofday() < deadline) {
        ACE_Time_Value pass(0, 50000);
        reactor()->handle_events(pass);
    }
}

int NTQuorvel::open(void*)
{
    {
        std::lock_guard<std::mutex> guard(status_lock);
        svc_status.controls_accepted = 0;
    }
    report_status(SERVICE_START_PENDING, kStartTimeoutMs);
    {
        std::lock_guard<std::mutex> guard(status_lock);
        svc_status.controls_accepted = SERVICE_ACCEPT_STOP;
    }
    int result = svc();
    int error = errno;
    std::lock_guard<std::mutex> guard(status_lock);
    if (result == 0) {
        svc_status.win32_exit_code = NO_ERROR_CODE;
        svc_status.service_specific_exit_code = 0;
    } else if (error != 0) {
        svc_status.win32_exit_code = ERROR_SERVICE_SPECIFIC_ERROR;
        svc_status.service_specific_exit_code = static_cast<uint32_t>(error);
    } else {
        svc_status.win32_exit_code = static_cast<uint32_t>(platform::LastError());
    }
    return 0;
}

int NTQuorvel::fini()
{
    report_status(SERVICE_STOPPED);
    return 0;
}

void NTQuorvel::capture_log_msg_attributes() { ACE_Log_Msg::init_hook(log_msg_attributes); }

void NTQuorvel::inherit_log_msg_attributes() { ACE_Log_Msg::inherit_hook(nullptr, log_msg_attributes); }

int NTQuorvel::handle_control(uint32_t control_code)
{
    switch (control_code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report_status(SERVICE_STOP_PENDING, kStartTimeoutMs);
        ACE_DEBUG((LM_INFO, ACE_TEXT("Service control stop requested\n")));
        // A second request during a graceful stop ends its grace at once.
        ++stop_requested;
        // Only wakes the blocked pass: the inherited handle_exception fails
        // and the inherited handle_close does nothing.
        reactor()->notify(this, ACE_Event_Handler::EXCEPT_MASK);
        return 0;
    case SERVICE_CONTROL_INTERROGATE:
        report_status(status().current_state);
        return 0;
    default:
        return 0;
    }
}

int NTQuorvel::report_status(uint32_t new_state, uint32_t wait_hint)
{
    std::lock_guard<std::mutex> guard(status_lock);
    bool pending = IsPending(new_state);
    svc_status.current_state = new_state;
    if (pending)
        svc_status.wait_hint = wait_hint != 0 ? wait_hint : kStartTimeoutMs;
    else
        svc_status.checkpoint = 0;
    int result = ReportToServiceManager();
    if (pending)
        ++svc_status.checkpoint;
    return result;
}

ServiceStatus NTQuorvel::status() const
{
    std::lock_guard<std::mutex> guard(status_lock);
    return svc_status;
}

int NTQuorvel::ReportToServiceManager()
{
    if (svc_handle == nullptr)
        return -1;
    using State = platform::ServiceNotifier::State;
    State state = State::Other;
    const char* text = "";
    switch (svc_status.current_state) {
    case SERVICE_START_PENDING:
        state = State::StartPending;
        text = "Starting";
        break;
    case SERVICE_RUNNING:
        state = State::Running;
        text = "Running";
        break;
    case SERVICE_STOP_PENDING:
        state = State::StopPending;
        text = "Stopping";
        break;
    case SERVICE_STOPPED:
        state = State::Stopped;
        text = "Stopped";
        break;
    default:
        break;
    }
    bool service_specific = svc_status.win32_exit_code == ERROR_SERVICE_SPECIFIC_ERROR;
    uint32_t exit_code = service_specific ? svc_status.service_specific_exit_code : svc_status.win32_exit_code;
    std::string status_text = text;
    // The journal and systemctl status show this line: say why it ended.
    if (state == State::Stopped && exit_code != 0)
        status_text += ": " + platform::ErrorText(static_cast<int>(exit_code));
    int error_number = service_specific ? static_cast<int>(exit_code) : 0;
    return svc_handle->Report(state, svc_status.wait_hint, exit_code, error_number, status_text) ? 0 : -1;
}

int NTQuorvel::insert(uint32_t start_type)
{
    platform::ServiceManager::StartType type;
    if (!UnitStartType(start_type, &type))
        return -1;
    platform::ServiceManager manager(service_name);
    if (manager.Install(display_name, type))
        return 0;
    ExplainPackagedUnit(manager, EEXIST, "-t changes how it starts");
    return -1;
}

int NTQuorvel::remove()
{
    platform::ServiceManager manager(service_name);
    if (manager.Remove())
        return 0;
    ExplainPackagedUnit(manager, EPERM, "removing the package removes it, -t 4 disables it");
    return -1;
}

int NTQuorvel::start_svc()
{
    if (!platform::ServiceManager(service_name).Start())
        return -1;
    wait_for_service_state(SERVICE_RUNNING);
    return 0;
}

int NTQuorvel::stop_svc()
{
    if (!platform::ServiceManager(service_name).Stop())
        return -1;
    wait_for_service_state(SERVICE_STOPPED);
    return 0;
}

int NTQuorvel::startup(uint32_t start_type)
{
    platform::ServiceManager::StartType type;
    if (!UnitStartType(start_type, &type))
        return -1;
    return platform::ServiceManager(service_name).SetStartType(type) ? 0 : -1;
}

// systemd keeps neither a checkpoint nor the wait hint a service reported:
// the checkpoint never advances, so a second query in the same state ends
// the wait, and the sleep is the hint this service reports while pending.
void NTQuorvel::wait_for_service_state(uint32_t desired_state)
{
    platform::ServiceManager manager(service_name);
    uint32_t last_state = 0;
    for (bool first = true;; first = false) {
        platform::ServiceManager::State queried;
        if (!manager.Query(&queried))
            return;
        uint32_t state = ServiceState(queried);
        if (state == desired_state || (!first && state == last_state))
            return;
        last_state = state;
        platform::SleepMs(kStartTimeoutMs);
    }
}
