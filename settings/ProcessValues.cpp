/*
 * Gives the process-wide values their built-in contents, which hold until start-up stores others.
 */
#include "settings/ProcessValues.h"

const char service_name[] = "Velmora File Server";
const char default_root[] = "c:\\ServerRoot\\";
char server_root[kMaxRootText] = "c:\\ServerRoot\\";
const int default_port = 9200;
int listen_port = 9200;
int loop_threads = 0;
int stop_grace_seconds = 0;
int code_page = kDefaultCodePage;
