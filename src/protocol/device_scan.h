// The device scan: a small step machine, advanced by the 100 ms schedule,
// that broadcasts the discovery request to port 10000, then to port 65000 one
// tick later, waits three ticks and logs "scan end.\n". The step starts at 0,
// so one scan runs by itself after start-up; the " Durori " button and the
// key A start further scans when none is running. Announcements are accepted
// at any time; the scan only decides when requests leave.
//
// Steps: 0 send to 10000; 1 send to 65000; 2, 3, 4 wait; 5 log the end;
// 6 idle. Runs on the thread that drives the schedule. The layer above may
// also start a quiet scan of its own: the same requests at the same pace,
// logging neither "scan device..." nor "scan end.". A quiet scan never
// swallows a user's: it does not start while a user's scan is about to log
// its end, and a user's start during a quiet scan logs "scan device..." and
// makes the running scan the user's (it then logs its end) without
// restarting it.
#pragma once

#include "protocol/udp_endpoint.h"

#include <cstdint>

namespace durori {

constexpr uint8_t kScanStepEnd = 5;
constexpr uint8_t kScanStepIdle = 6;

// Sends one discovery request ("[broadcast]\n" and a zero byte, 13 bytes)
// to 255.255.255.255 at the port, once per card that broadcasts use.
void send_discovery_request(UdpEndpoint& endpoint, uint16_t port);

// What a step of the scan did, for the layer above: a scan's first request
// left (a new round of send-failure reports began), or it ended (with its
// "scan end." line, or quietly).
enum class ScanEvent { kNone, kStarted, kEnded, kEndedQuietly };

// One step of the scan, run on every schedule tick after start-up.
ScanEvent scan_tick(UdpEndpoint& endpoint);

// Starts a scan unless one is running (step below 5) or the socket could not
// be opened and bound; a running quiet scan becomes the user's instead.
// Returns true when a scan was started or taken over.
bool start_scan(UdpEndpoint& endpoint);

// Starts a quiet scan when no scan runs and no user's scan is about to log
// its end, and the socket is open. Returns true when it started.
bool start_quiet_scan(UdpEndpoint& endpoint);

}  // namespace durori
