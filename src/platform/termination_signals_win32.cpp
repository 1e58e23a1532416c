// Windows has no termination signals: a window is asked to close by its
// messages (which Qt turns into close events), a console program through
// the console's control handler (console.h). Nothing is blocked here, and a
// TerminationSignals object never opens.
#include "platform/termination_signals.h"

namespace durori {

bool block_termination_signals() { return true; }

void unblock_termination_signals() {}

TerminationSignals::~TerminationSignals() = default;

TerminationSignals::TerminationSignals(TerminationSignals&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

TerminationSignals& TerminationSignals::operator=(TerminationSignals&& other) noexcept {
  descriptor_ = other.descriptor_;
  other.descriptor_ = -1;
  return *this;
}

TerminationSignals TerminationSignals::open() { return TerminationSignals(); }

int TerminationSignals::take() { return 0; }

}  // namespace durori
