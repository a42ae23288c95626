// Which machine a Windows library (a PE file) is built for, read from its headers, so that the
// host can say plainly why it cannot load a library made for another architecture; and the
// system's load-error texts with their unfilled inserts made readable.
//
// Contract: plain functions, main thread. Nothing throws. Trusts nothing in the file: a short,
// foreign or unreadable one reads as kPeMachineUnknown.
#pragma once

#include <cstdint>
#include <string>

namespace qm::cli {

// Values of the machine field of the PE file header.
constexpr uint16_t kPeMachineUnknown = 0;
constexpr uint16_t kPeMachineI386 = 0x014c;
constexpr uint16_t kPeMachineAmd64 = 0x8664;
constexpr uint16_t kPeMachineArm64 = 0xaa64;

/// The machine field of the PE file at path, reading only its headers; kPeMachineUnknown when
/// the file cannot be read or is no PE file.
uint16_t peMachineOfFile(const std::string& path);

/// Why a host built for hostMachine cannot load a library built for libraryMachine, as one
/// clause ("it is built for ..."); empty when they are alike or either is unknown.
std::string machineMismatch(uint16_t libraryMachine, uint16_t hostMachine);

/// text with each insert of a system message ("%1", "%2!s!") replaced by what: messages
/// formatted without their arguments keep them.
std::string fillMessageInserts(const std::string& text, const std::string& what);

}  // namespace qm::cli
