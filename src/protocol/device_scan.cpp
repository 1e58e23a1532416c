/*
 * Drives the discovery scan as a step counter kept in the endpoint's atomic scan_step. scan_tick
 * advances it once per schedule tick, and start_scan or start_quiet_scan reset it to 0. The
 * endpoint's scan_quiet flag decides whether the end is logged, and it can be handed from a quiet
 * scan to a user's one.
 */
#include "protocol/device_scan.h"

#include "log/debug_trace.h"
#include "log/event_log.h"
#include "protocol/message.h"

namespace durori {

void send_discovery_request(UdpEndpoint& endpoint, uint16_t port) {
  debug_trace("scan start port=%d...\n", static_cast<int>(port));
  send_broadcast(endpoint, kDiscoveryRequest, sizeof kDiscoveryRequest, port, "scan");
}

ScanEvent scan_tick(UdpEndpoint& endpoint) {
  uint8_t step = endpoint.scan_step.load();
  switch (step) {
    case 0:
      // A new report round starts only at step 0, so the second request at step 1 shares that
      // round.
      endpoint.cards.new_report_round();
      send_discovery_request(endpoint, kDevicePort);
      endpoint.scan_step.store(1);
      return ScanEvent::kStarted;
    case 1:
      send_discovery_request(endpoint, kSecondDiscoveryPort);
      endpoint.scan_step.store(2);
      break;
    case 2:
    case 3:
    case 4:
      // Steps 2 to 4 only advance the counter, which gives three ticks for replies. Idle (6) and
      // any other value do nothing.
      endpoint.scan_step.store(static_cast<uint8_t>(step + 1));
      break;
    case kScanStepEnd: {
      // exchange clears the flag as it reads it, so the next scan starts as a user's unless
      // start_quiet_scan sets the flag again.
      const bool quiet = endpoint.scan_quiet.exchange(false);
      if (!quiet) log_event("scan end.\n");
      endpoint.scan_step.store(kScanStepIdle);
      return quiet ? ScanEvent::kEndedQuietly : ScanEvent::kEnded;
    }
    default:
      break;
  }
  return ScanEvent::kNone;
}

bool start_scan(UdpEndpoint& endpoint) {
  const uint8_t step = endpoint.scan_step.load();
  if (!endpoint.ready.load()) return false;
  if (step < kScanStepEnd) {
    // A quiet scan running now becomes the user's: it logs its end.
    if (!endpoint.scan_quiet.load()) return false;
    log_event("scan device...\n");
    endpoint.scan_quiet.store(false);
    return true;
  }
  log_event("scan device...\n");
  endpoint.scan_quiet.store(false);
  endpoint.scan_step.store(0);
  return true;
}

bool start_quiet_scan(UdpEndpoint& endpoint) {
  const uint8_t step = endpoint.scan_step.load();
  if (step < kScanStepEnd) return false;
  // A user's scan about to log its end keeps it: wait for the next step.
  if (step == kScanStepEnd && !endpoint.scan_quiet.load()) return false;
  if (endpoint.socket.load() == kNoSocket) return false;
  endpoint.scan_quiet.store(true);
  endpoint.scan_step.store(0);
  return true;
}

}  // namespace durori
