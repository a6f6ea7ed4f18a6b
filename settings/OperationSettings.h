#pragma once
// The settings that say who may connect, how many, for how long, and where
// the transfer log goes: read once at start-up, then handed by value to the
// parts that use them (the listener, the admission checks, the transfer
// log). An absent value keeps the server as it always was.
#include <string>

struct OperationSettings {
    // The address to listen on; empty: every IPv4 address.
    std::string listen_address;
    // Addresses and CIDR prefixes that may connect; empty: every client.
    std::string allow_from;
    // Limits on open connections, in total and from one client address;
    // 0: no limit.
    int max_connections = 0;
    int max_connections_per_client = 0;
    // Seconds a connection may stay silent between commands; 0: no limit.
    int idle_timeout_seconds = 0;
    // The host file that also gets each record in xferlog form; empty: none.
    std::string transfer_log;
    // Whether servers sharing the root take turns, by a lock in it, at
    // making and removing its directories; for shared file systems that
    // need it. Only "1" turns it on.
    bool shared_root_lock = false;
    // Uploads written under a hidden temporary name and given their final
    // name only on completion; leftovers older than a day removed at start.
    bool atomic_uploads = false;
    // Completed uploads on stable storage before they are acknowledged.
    bool sync_on_complete = false;
};

// Reads the settings from QuorvelMgr below the product service_name, after
// SetRegistryHive and SetRegistryRootName, on the first thread. Texts are
// read whole; numbers the way Port is read (atoi), and a number below 0
// counts as 0, which leaves the limit off. A switch is on for the text "1"
// alone. A value of another type than a string counts as absent.
OperationSettings ReadOperationSettings();
