#include "protocol/device_scan.h"

#include "log/debug_trace.h"
#include "log/event_log.h"
#include "protocol/message.h"

namespace durori {

void send_discovery_request(UdpEndpoint& endpoint, uint16_t port) {
  debug_trace("scan start port=%d...\n", static_cast<int>(port));
  // Not from a socket that could not be bound (the system would bind it
  // to a port nobody listens on).
  if (!endpoint.bound.load()) return;
  endpoint_send(endpoint, kDiscoveryRequest, sizeof kDiscoveryRequest, Ipv4Endpoint{broadcast_address(), port});
}

void scan_tick(UdpEndpoint& endpoint) {
  uint8_t step = endpoint.scan_step.load();
  switch (step) {
    case 0:
      send_discovery_request(endpoint, kDevicePort);
      endpoint.scan_step.store(1);
      break;
    case 1:
      send_discovery_request(endpoint, kSecondDiscoveryPort);
      endpoint.scan_step.store(2);
      break;
    case 2:
    case 3:
    case 4:
      endpoint.scan_step.store(static_cast<uint8_t>(step + 1));
      break;
    case kScanStepEnd:
      log_event("scan end.\n");
      endpoint.scan_step.store(kScanStepIdle);
      break;
    default:
      break;
  }
}

bool start_scan(UdpEndpoint& endpoint) {
  if (endpoint.scan_step.load() < kScanStepEnd) return false;
  if (endpoint.socket.load() == kNoSocket || !endpoint.bound.load()) return false;
  log_event("scan device...\n");
  endpoint.scan_step.store(0);
  return true;
}

}  // namespace durori
