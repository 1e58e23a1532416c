/*
 * Lists the IPv4 adapters by calling GetAdaptersAddresses into a growing byte buffer, then walks
 * the returned linked list of adapters and, for each, its unicast addresses, copying name, index,
 * state, type flags and IPv4 addresses into AdapterInfo values.
 */
#include "platform/adapters_win32.h"

#include "platform/wide_text_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace durori {

std::vector<AdapterInfo> list_ipv4_adapters() {
  std::vector<AdapterInfo> adapters;
  // Anycast, multicast and DNS-server entries are not requested; only unicast addresses are read
  // below.
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list's size can change between two calls; a few rounds settle it.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // On ERROR_BUFFER_OVERFLOW the call has stored the needed size in size, so the next round
  // resizes to it; after four overflows rc stays nonzero and the list comes back empty.
  for (int round = 0; round < 4 && rc == ERROR_BUFFER_OVERFLOW; ++round) {
    buffer.resize(size);
    rc = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                &size);
  }
  if (rc != NO_ERROR) return adapters;
  for (const IP_ADAPTER_ADDRESSES* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
       a = a->Next) {
    AdapterInfo info;
    info.name = a->FriendlyName ? to_utf8(a->FriendlyName) : std::string();
    info.index = a->IfIndex;
    info.up = a->OperStatus == IfOperStatusUp;
    info.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    info.can_broadcast = !info.loopback && a->IfType != IF_TYPE_TUNNEL && a->IfType != IF_TYPE_PPP;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      AdapterInfo::Address address;
      address.address = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr;
      address.prefix_length = u->OnLinkPrefixLength;
      info.addresses.push_back(address);
    }
    adapters.push_back(std::move(info));
  }
  return adapters;
}

}  // namespace durori
