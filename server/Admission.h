#pragma once
// Who may connect, and how many: the allow-list and the connection limits
// the settings gave, applied to each accepted connection before it may
// send a byte. A refusal is recorded in the transfer log (which limits how
// often one client's refusals are written) and the connection is closed.
//
// Made by the server loop for one run and outliving every connection of
// it; Admit runs on the acceptor's thread, the limits' places are given
// back on the loop threads.
#include "server/AllowList.h"
#include "server/ConnectionLimits.h"

#include <ace/INET_Addr.h>

class TransferLog;

class Admission {
public:
    // log: where refusals are recorded; null records nothing.
    Admission(const AllowList& allowed, ConnectionLimits& limits, TransferLog* log);

    // True when the client at peer (peer_text as log lines name it) may
    // connect; slot then holds its place in the limits until destroyed.
    bool Admit(const ACE_INET_Addr& peer, const char* peer_text, ConnectionLimits::Slot* slot);

private:
    void Refuse(const char* peer_text, const char* reason);

    const AllowList& allowed_;
    ConnectionLimits& limits_;
    TransferLog* log_;
};
