/*
 * Decides on each new connection in two steps, the allow-list first and then the limits, so a
 * client the list turns away never takes a place in the counts. Either refusal goes through Refuse
 * with a short reason text.
 */
#include "server/Admission.h"

#include "audit/TransferLog.h"

Admission::Admission(const AllowList& allowed, ConnectionLimits& limits, TransferLog* log)
    : allowed_(allowed), limits_(limits), log_(log)
{
}

bool Admission::Admit(const ACE_INET_Addr& peer, const char* peer_text, ConnectionLimits::Slot* slot)
{
    if (!allowed_.Allows(peer)) {
        Refuse(peer_text, "not-allowed");
        return false;
    }
    const ConnectionLimits::Verdict verdict = limits_.Admit(peer, slot);
    if (verdict == ConnectionLimits::Verdict::kAdmitted)
        return true;
    Refuse(peer_text, ConnectionLimits::ReasonText(verdict));
    return false;
}

void Admission::Refuse(const char* peer_text, const char* reason)
{
    if (log_ == nullptr)
        return;
    log_->Write(TransferRecord::Refusal(peer_text, "connect", reason));
}
