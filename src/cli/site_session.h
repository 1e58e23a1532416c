// One run of the engine for the command-line program: the same Runtime the
// window drives, ticked every 100 ms from the main thread, with the places
// and settings the command line gives (no INI file written, no folder
// created, no single-instance lock). A stop request (Ctrl+C, SIGTERM,
// SIGHUP) ends every wait early; finish_downloads() then lets the phones
// that are downloading finish, unless a second request comes.
#pragma once

#include "engine/runtime.h"

#include <functional>
#include <memory>

namespace durori::cli {

class SiteSession {
 public:
  explicit SiteSession(RuntimeConfig config);
  ~SiteSession();
  SiteSession(const SiteSession&) = delete;
  SiteSession& operator=(const SiteSession&) = delete;

  // Ticks through the start-up steps until the socket is open and bound.
  // False when it could not be opened or bound (or a stop was requested).
  bool start();
  // Ticks for `seconds` (0: until a stop request), or until `done` says so.
  // False when a stop was requested.
  bool run(double seconds, const std::function<bool()>& done = {});
  // After a stop request: when phones are downloading, no more orders are
  // sent and the session ticks on, answering block requests, until no phone
  // has asked for a block for the stall time or a second stop request
  // comes. `waiting` hears the number of downloading phones once, before
  // the wait; `each_tick` runs after every tick of it (may be empty). False
  // when a second request cut the wait short.
  bool finish_downloads(const std::function<void(int phones)>& waiting, const std::function<void()>& each_tick = {});
  // Stops the workers (bounded waits); also done on destruction.
  void stop();

  Runtime& runtime() { return *runtime_; }

 private:
  void tick();

  std::unique_ptr<Runtime> runtime_;
  bool stopped_ = false;
};

}  // namespace durori::cli
