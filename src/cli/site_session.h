// One run of the engine for the command-line program: the same Runtime the
// window drives, ticked every 100 ms from the main thread, with the places
// and settings the command line gives (no INI file written, no folder
// created, no single-instance lock). A stop request (Ctrl+C, SIGTERM)
// ends every wait early.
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
  // Stops the workers (bounded waits); also done on destruction.
  void stop();

  Runtime& runtime() { return *runtime_; }

 private:
  void tick();

  std::unique_ptr<Runtime> runtime_;
  bool stopped_ = false;
};

}  // namespace durori::cli
