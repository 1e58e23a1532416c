/*
 * Drives one Runtime from the calling thread in fixed ticks. start() runs the schedule's start-up
 * ticks and waits for the socket. run() then ticks until a time, a condition or a stop request.
 * finish_downloads() lets phones already downloading finish before stop() ends the workers. Every
 * loop also ends on a stop request.
 */
#include "cli/site_session.h"

#include "platform/console.h"

#include <chrono>
#include <thread>

namespace durori::cli {
namespace {

// Each tick runs one step of the runtime and then sleeps 100 ms, so the loops run about ten steps
// a second.
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

SiteSession::SiteSession(RuntimeConfig config) : runtime_(std::make_unique<Runtime>(std::move(config))) {}

SiteSession::~SiteSession() { stop(); }

void SiteSession::tick() {
  runtime_->tick();
  std::this_thread::sleep_for(kTick);
}

bool SiteSession::start() {
  // The schedule's start-up steps: the receive worker starts at the second
  // tick and opens its socket on its own thread.
  for (int i = 0; i < Schedule::kStartupStages && !stop_requested(); ++i) tick();
  const UdpEndpoint& endpoint = runtime_->endpoint();
  // Waits at most 50 × 20 ms = 1 s. It ends early when the socket is ready or the receive thread
  // has already ended, for example when the bind failed.
  for (int i = 0; i < 50 && !endpoint.ready.load() && !runtime_->receiver().thread_ended(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A stop request during start-up counts as failure, even when the socket became ready.
  return endpoint.ready.load() && !stop_requested();
}

bool SiteSession::run(double seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stop_requested()) {
    if (done && done()) return true;
    // A time of 0 or less sets no limit, so only `done` or a stop request ends the loop.
    if (seconds > 0 && std::chrono::steady_clock::now() >= end) return true;
    tick();
  }
  // false only when a stop request ended the loop; true when `done` or the time limit ended it.
  return false;
}

bool SiteSession::finish_downloads(const std::function<void(int phones)>& waiting,
                                   const std::function<void()>& each_tick) {
  const int phones = runtime_->downloading_phones();
  if (phones == 0) return true;
  // No new orders go out while the phones already downloading are waited for.
  runtime_->stop_orders();
  if (waiting) waiting(phones);
  while (runtime_->downloading_phones() > 0) {
    if (stop_request_count() >= 2) return false;  // the second request ends the program now
    tick();
    if (each_tick) each_tick();
  }
  return true;
}

void SiteSession::stop() {
  // Guarded so that an explicit stop() followed by the destructor stops the workers only once.
  if (stopped_) return;
  stopped_ = true;
  runtime_->stop_workers();
}

}  // namespace durori::cli
