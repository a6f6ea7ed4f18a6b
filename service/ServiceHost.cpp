#include "service/ServiceHost.h"

#include "platform/ServiceNotifier.h"
#include "platform/SystemError.h"
#include "service/NTQuorvel.h"
#include "settings/ProcessValues.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <fstream>

int ServiceHost::Run(char* program_name)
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

    platform::SetLastError(platform::ServiceNotifier::Available() ? ENOTSUP : ENOTCONN);
    ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("Couldn't start service")));
    ACE_DEBUG((LM_INFO, ACE_TEXT("Not started by systemd; use -d to run in console mode.\n")));
    return 0;
}
