#include "service/ServiceHost.h"

#include "platform/ServiceNotifier.h"
#include "platform/StopSignalWatcher.h"
#include "platform/SystemError.h"
#include "service/NTQuorvel.h"
#include "settings/ProcessValues.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

NTQuorvel* service_instance = nullptr;

namespace {

// The status channel that ServiceMain registers. It outlives the service
// thread because a stop signal may still arrive after ServiceMain returned.
platform::ServiceNotifier status_channel;

// The first thread's log file, which the signal thread also writes to
// without owning it: the first thread's logger keeps it open until exit.
ACE_OSTREAM_TYPE* service_log_file = nullptr;

void StopSignalHandler(int)
{
    ACE_Log_Msg* logger = ACE_LOG_MSG;
    if (logger->msg_ostream() == nullptr && service_log_file != nullptr)
        logger->msg_ostream(service_log_file, false);
    ServiceHost::ServiceCtrlHandler(SERVICE_CONTROL_STOP);
}

}  // namespace

int ServiceHost::Run(char* program_name, const std::string& settings_line)
{
    std::ofstream* log_file = new std::ofstream("ntsvc.log", std::ios::out | std::ios::trunc);
    ACE_Log_Msg* logger = ACE_LOG_MSG;
    if (log_file->good())
        logger->msg_ostream(log_file, true);
    else
        delete log_file;
    logger->open(program_name, ACE_Log_Msg::STDERR | ACE_Log_Msg::OSTREAM);
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("%T (%t): Starting service.\n")));
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Root: %s\n"), server_root));
    ACE_DEBUG((LM_INFO, ACE_TEXT("%s\n"), settings_line.c_str()));

    service_instance = NTQuorvelSingleton::instance();
    service_log_file = logger->msg_ostream();

    platform::SetLastError(0);
    if (!StartServiceDispatcher(program_name)) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("Couldn't start service")));
        ACE_DEBUG((LM_INFO, ACE_TEXT("Not started by systemd; use -d to run in console mode.\n")));
    } else {
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("%T (%t): Service stopped.\n")));
    }
    return 0;
}

bool ServiceHost::StartServiceDispatcher(char* program_name)
{
    if (!platform::ServiceNotifier::Available()) {
        platform::SetLastError(ENOTCONN);
        return false;
    }
    // Started before the service thread, which inherits the blocked signals.
    platform::StopSignalWatcher stop_signals;
    if (!stop_signals.Start(StopSignalHandler))
        return false;
    // Each capture hands one reference to the log file to the thread that
    // inherits it, so it is taken only just before that thread starts.
    service_instance->capture_log_msg_attributes();
    std::thread service_thread;
    try {
        service_thread = std::thread([program_name] {
            char* argv[] = {program_name, nullptr};
            ServiceMain(1, argv);
        });
    } catch (const std::system_error& error) {
        platform::SetLastError(error.code().value());
        return false;
    }
    service_thread.join();
    stop_signals.Stop();
    return true;
}

void ServiceHost::ServiceMain(int argc, char* argv[])
{
    service_instance->inherit_log_msg_attributes();
    service_instance->init(argc, argv);
    service_instance->set_status_channel(&status_channel);
    service_instance->open();
    service_instance->wait();
    service_instance->fini();
}

void ServiceHost::ServiceCtrlHandler(uint32_t control_code) { service_instance->handle_control(control_code); }
