// The question every way out of a window asks while phones download
// firmware: closing stops the chunk service, and a phone cut off mid-download
// is left half-flashed. Both windows draw it as a message box with the two
// buttons; "Close anyway" closes, "Cancel" keeps the program running. A
// termination signal or the end of the session closes without asking.
// Free functions; call them on the thread that drives the Runtime.
#pragma once

#include <optional>
#include <string>

namespace durori {

class Runtime;

struct ExitQuestion {
  std::string text;
  std::string close_anyway;
  std::string cancel;
};

// Nothing when no phone is downloading; otherwise
//   "3 phones are downloading firmware. Closing now interrupts them."
//   "1 phone is downloading firmware. Closing now interrupts it."
// with the buttons "Close anyway" and "Cancel".
std::optional<ExitQuestion> exit_question(int downloading_phones);
std::optional<ExitQuestion> exit_question(const Runtime& runtime);

}  // namespace durori
