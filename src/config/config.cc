/*
 * Compares the lower-cased carrier with three exact names, trimming nothing beforehand.
 */
#include "config/config.h"

#include "util/text.h"

bool isKnownCarrier(std::string_view netType) {
  const std::string lower = toLower(netType);
  return lower == "telecom" || lower == "unicom" || lower == "cmcc";
}
