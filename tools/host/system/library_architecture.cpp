// The machine a PE file is built for, and readable load errors.
#include "tools/host/system/library_architecture.h"

#include <cctype>
#include <cstdio>
#include <fstream>

namespace qm::cli {

namespace {

// Finds out which machine a PE file targets and words the reasons for a failed load. On Windows,
// openLibrary passes the result of peMachineOfFile to machineMismatch; if that clause is empty, it
// takes the system's own message, made readable by fillMessageInserts. The functions share nothing
// but the constant name table.
constexpr std::streamoff kDosHeaderBytes = 64;
constexpr std::streamoff kPeOffsetAt = 0x3c;  // where the DOS header keeps the PE header's offset

// Starts at the highest byte, so the result does not depend on the host's byte order: 64 86 gives
// 0x86, then 0x8664. A count above 4 would shift bytes out of the value.
uint32_t littleEndian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// What a user knows the architectures by, and the folder of the Windows zip that holds each.
struct MachineName {
    uint16_t machine;
    const char* name;
    // Null where there is no folder to recommend; machineMismatch then leaves out its closing
    // advice.
    const char* folder;
};
constexpr MachineName kMachineNames[] = {
    {kPeMachineI386, "32-bit Windows (x86)", "x86"},
    {kPeMachineAmd64, "64-bit Windows (x64)", "x64"},
    {kPeMachineArm64, "64-bit Windows on ARM (ARM64)", nullptr},
};

const MachineName* findMachine(uint16_t machine) {
    for (const MachineName& entry : kMachineNames) {
        if (entry.machine == machine) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

uint16_t peMachineOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char dos[kDosHeaderBytes] = {};
    if (!in.read(reinterpret_cast<char*>(dos), kDosHeaderBytes) || dos[0] != 'M' || dos[1] != 'Z') {
        return kPeMachineUnknown;
    }
    const uint32_t offset = littleEndian(dos + kPeOffsetAt, 4);
    unsigned char header[6] = {};  // "PE\0\0", then the machine
    // An offset below 64 would point back into the DOS header. One past the end of the file is
    // caught by the read, since the seek alone may succeed.
    if (offset < kDosHeaderBytes || !in.seekg(std::streamoff(offset)) ||
        !in.read(reinterpret_cast<char*>(header), sizeof(header)) || header[0] != 'P' ||
        header[1] != 'E' || header[2] != 0 || header[3] != 0) {
        return kPeMachineUnknown;
    }
    return static_cast<uint16_t>(littleEndian(header + 4, 2));
}

std::string machineMismatch(uint16_t libraryMachine, uint16_t hostMachine) {
    const MachineName* library = findMachine(libraryMachine);
    const MachineName* host = findMachine(hostMachine);
    // The host must be in the table because its name is used below. A library machine missing from
    // the table still gets a text, with its code in hex; only kPeMachineUnknown gives none.
    if (libraryMachine == kPeMachineUnknown || host == nullptr || libraryMachine == hostMachine) {
        return {};
    }
    std::string text = "it is built for ";
    if (library != nullptr) {
        text += library->name;
    } else {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%04x", libraryMachine);
        text += std::string("another machine (PE machine ") + code + ")";
    }
    text += std::string(" and this quarnel-host for ") + host->name +
            ": a host loads only plug-ins of its own architecture";
    if (library != nullptr && library->folder != nullptr) {
        text += std::string("; run the ") + library->folder + " quarnel-host.exe";
    }
    return text;
}

std::string fillMessageInserts(const std::string& text, const std::string& what) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign with no digit after it, as in "100%", is ordinary text and is copied.
        if (text[i] != '%' || i + 1 >= text.size() ||
            !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            result += text[i];
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        // A printf-style format of the insert: %1!s!.
        if (end < text.size() && text[end] == '!') {
            // In "%1!s! failed" the digits end at index 2 and the closing mark is at 4, so copying
            // resumes at 5. Without a closing mark only the digits are swallowed and the "!" stays
            // in the text.
            const size_t close = text.find('!', end + 1);
            if (close != std::string::npos) {
                end = close + 1;
            }
        }
        result += what;
        // The loop's ++i then lands on end.
        i = end - 1;
    }
    return result;
}

}  // namespace qm::cli
