/*
 * Drives the phone fleet on one thread. Each pass runs the fleet's due timers, sends what they
 * queued and checks the stop limits. It then sleeps in ppoll on every socket, plus the optional
 * signal descriptor, until the earliest of the next timer, the duration end or the end of the
 * linger after updates. Each received datagram goes to the fleet at once and its answers are
 * flushed before the next is read. When the loop ends, the counters from the sockets are copied
 * into the RunSummary.
 */
#include "run_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "protocol_text.h"

namespace durori::phonesim {
namespace {

// Writes one line to standard error per datagram; the payload is passed through printable with a
// limit of 200.
void trace_datagram(const char* direction, const Endpoint& from, const Endpoint& to, std::string_view bytes) {
  std::fprintf(stderr, "phonesim: %s %s -> %s (%zu bytes) %s\n", direction,
               format_endpoint(from.address, from.port).c_str(), format_endpoint(to.address, to.port).c_str(),
               bytes.size(), printable(bytes, 200).c_str());
}

}  // namespace

int open_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The signals must be blocked before signalfd, or their default action would end the process
  // instead of making the descriptor readable.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

bool end_with_parent(long parent) {
  // Checking getppid after the prctl covers a parent that ended before the death signal was armed,
  // since no SIGTERM would then ever come.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return false;
  return static_cast<long>(::getppid()) == parent;
}

void run_fleet(Fleet& fleet, PhoneSockets& sockets, int stop_signals, const RunLimits& limits,
               RunSummary& summary) {
  const TimePoint start = fleet.start();
  std::optional<TimePoint> end;
  if (limits.duration) end = start + *limits.duration;
  std::optional<TimePoint> updated_end;

  std::vector<pollfd> fds;
  for (std::size_t i = 0; i < sockets.count(); ++i) fds.push_back({sockets.fd(i), POLLIN, 0});
  // The signal descriptor goes last so fds.back() finds it, and fds[i] stays paired with socket i.
  if (stop_signals >= 0) fds.push_back({stop_signals, POLLIN, 0});

  // 65536 bytes holds any UDP payload; anything longer is counted as truncated by receive.
  std::vector<char> buffer(65536);
  std::vector<Outgoing> out;
  auto flush = [&] {
    for (const Outgoing& o : out) {
      if (limits.trace) trace_datagram("out", {o.from_address, o.from_port}, o.to, o.bytes);
      if (sockets.send(o)) ++summary.datagrams_sent;
    }
    out.clear();
  };

  for (;;) {
    TimePoint now = Clock::now();
    fleet.run_due(now, out);
    flush();

    // The linger deadline is set only once. For example, with exit_when_updated 3 and linger 2000
    // ms, the third finished download at time t ends the run on the first pass at or after t plus
    // 2 s.
    if (limits.exit_when_updated > 0 && !updated_end &&
        fleet.downloads_finished() >= limits.exit_when_updated) {
      updated_end = now + limits.linger;
    }
    if (updated_end && now >= *updated_end) {
      summary.exit_reason = "updated";
      break;
    }
    if (end && now >= *end) {
      summary.exit_reason = "duration";
      break;
    }

    std::optional<TimePoint> wake = fleet.next_due();
    // With no timer and no limit, wake stays empty and ppoll gets a null timeout, so it waits with
    // no limit.
    for (const auto& limit : {end, updated_end}) {
      if (limit && (!wake || *limit < *wake)) wake = limit;
    }
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (wake) {
      // Clamping at zero makes an overdue deadline poll without waiting; a 1.5 s wait becomes
      // tv_sec 1, tv_nsec 500000000.
      const auto wait = std::max(Clock::duration::zero(), *wake - now);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout_ptr = &timeout;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), timeout_ptr, nullptr);
    if (ready < 0) continue;  // interrupted; look at the clock again
    // The signal is checked before the sockets, so datagrams ready in the same wakeup are left
    // unread.
    if (stop_signals >= 0 && (fds.back().revents & POLLIN) != 0) {
      summary.exit_reason = "signal";
      break;
    }
    for (std::size_t i = 0; i < sockets.count(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      // Drain the socket, answering as we go, so that a burst is never left
      // to fill the receive buffer.
      Incoming datagram;
      while (sockets.receive(i, buffer, datagram)) {
        ++summary.datagrams_received;
        // The clock is read again per datagram, because a long drain would otherwise stamp late
        // datagrams with an early time.
        now = Clock::now();
        if (limits.trace) trace_datagram("in ", datagram.from, {datagram.to, datagram.local_port}, datagram.bytes);
        fleet.receive(datagram, now, out);
        flush();
      }
    }
  }
  summary.duration_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  summary.send_failures = sockets.send_failures();
  summary.last_send_error = sockets.last_send_error();
  summary.truncated_received = sockets.truncated();
}

}  // namespace durori::phonesim
