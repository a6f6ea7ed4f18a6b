// Entry point of the quorvel server.
#include "service/ServerProcess.h"

#include <ace/OS_main.h>

int ACE_TMAIN(int argc, ACE_TCHAR* argv[])
{
    return ServerProcessSingleton::instance()->Run(argc, argv);
}
