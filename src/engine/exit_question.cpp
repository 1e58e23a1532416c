/*
 * Builds the close confirmation from a count of downloading phones, choosing singular or plural
 * wording; the Runtime overload only reads that count from the runtime.
 */
#include "engine/exit_question.h"

#include "engine/runtime.h"

namespace durori {

std::optional<ExitQuestion> exit_question(int downloading_phones) {
  // A zero or negative count gives no question, so closing goes ahead without asking.
  if (downloading_phones <= 0) return std::nullopt;
  ExitQuestion question;
  if (downloading_phones == 1) {
    question.text = "1 phone is downloading firmware. Closing now interrupts it.";
  } else {
    question.text = std::to_string(downloading_phones) + " phones are downloading firmware. Closing now interrupts them.";
  }
  question.close_anyway = "Close anyway";
  question.cancel = "Cancel";
  return question;
}

std::optional<ExitQuestion> exit_question(const Runtime& runtime) {
  return exit_question(runtime.downloading_phones());
}

}  // namespace durori
