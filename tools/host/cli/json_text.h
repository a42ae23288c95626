// JSON text for quarnel-host's summaries: strings and numbers.
//
// Contract: plain functions, any thread, nothing throws.
#pragma once

#include <string>

namespace qm::cli {

/// A JSON string literal of text, quoted and escaped: valid UTF-8 whatever the bytes, each
/// byte that is not UTF-8 given as U+FFFD.
std::string jsonString(const std::string& text);

/// A number in full precision, or null where JSON has none (silence's -infinity, NaN).
std::string jsonNumber(double value);

}  // namespace qm::cli
