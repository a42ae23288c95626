// The machine read from a Windows library's headers, the plain reason a host of the other
// architecture gives, and system messages with their unfilled inserts.
#include "tools/host/system/library_architecture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/tools/test_support.h"

namespace qm::cli {
namespace {

// The first bytes of a PE file: "MZ", the PE header's offset at 0x3c, "PE\0\0" and the machine.
std::string peHead(uint16_t machine, uint32_t offset = 0x80) {
    // The 24 bytes past the offset hold the signature (4) and the COFF file header (20), so the
    // default gives a file of 0x98 bytes. An offset of at least 0x40 keeps the signature clear of
    // the offset field at 0x3c.
    std::string bytes(offset + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) {
        // Little-endian, lowest byte first: 0xf8 becomes f8 00 00 00.
        bytes[size_t(0x3c + i)] = char((offset >> (8 * i)) & 0xff);
    }
    // The explicit length keeps the two NUL bytes. Without it the string would end at "PE", the
    // replacement would shorten the buffer by two, and the machine would no longer follow a whole
    // signature.
    bytes.replace(offset, 4, std::string("PE\0\0", 4));
    bytes[offset + 4] = char(machine & 0xff);
    bytes[offset + 5] = char(machine >> 8);
    return bytes;
}

TEST(LibraryArchitecture, ReadsTheMachineOfPeFilesAndNothingFromOthers) {
    std::string badOffset = peHead(kPeMachineI386);
    // Only the top byte changes, so the offset reads 0x7f000080 in a file of 152 bytes.
    badOffset[0x3c + 3] = char(0x7f);  // the PE header far past the end
    std::string lowOffset = peHead(kPeMachineI386);
    // The offset now points at its own field, which lies within the file, so comparing it with the
    // file's length is not enough to reject it.
    lowOffset[0x3c] = 0x3c;  // inside the DOS header
    std::string noSignature = peHead(kPeMachineAmd64);
    // This replaces the 'E' of the signature at 0x80. The machine after it stays intact, so a
    // result other than 0 would show that the signature went unchecked.
    noSignature[0x81] = 'X';
    // The two shortened files stop at different reads: 40 bytes end before the offset field at
    // 0x3c, and 0x84 bytes end right after the signature, with no machine behind it.
    const struct {
        const char* name;
        std::string bytes;
        uint16_t machine;
    } cases[] = {
        {"32-bit", peHead(kPeMachineI386), kPeMachineI386},
        {"64-bit", peHead(kPeMachineAmd64, 0xf8), kPeMachineAmd64},
        {"ARM64", peHead(kPeMachineArm64), kPeMachineArm64},
        {"ELF",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(100, '\0'),
         0},
        {"empty", "", 0},
        {"DOS header cut short", peHead(kPeMachineI386).substr(0, 40), 0},
        {"PE header cut short", peHead(kPeMachineI386).substr(0, 0x84), 0},
        {"offset past the end", badOffset, 0},
        {"offset inside the DOS header", lowOffset, 0},
        {"no PE signature", noSignature, 0},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path("library.dll");
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before they are read back. Truncating matters because every case reuses the same name.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(peMachineOfFile(path), c.machine);
    }
    EXPECT_EQ(peMachineOfFile(dir.path("missing.dll")), kPeMachineUnknown);
    EXPECT_EQ(peMachineOfFile(dir.path("")), kPeMachineUnknown) << "a folder";
}

TEST(LibraryArchitecture, SaysWhichArchitectureTheLibraryIsBuiltForAndWhichHostToRun) {
    EXPECT_EQ(machineMismatch(kPeMachineI386, kPeMachineAmd64),
              "it is built for 32-bit Windows (x86) and this quarnel-host for 64-bit Windows "
              "(x64): a host loads only plug-ins of its own architecture; run the x86 "
              "quarnel-host.exe");
    EXPECT_EQ(machineMismatch(kPeMachineAmd64, kPeMachineI386),
              "it is built for 64-bit Windows (x64) and this quarnel-host for 32-bit Windows "
              "(x86): a host loads only plug-ins of its own architecture; run the x64 "
              "quarnel-host.exe");
    // For an ARM64 library the text ends after the rule, with no advice on which host to run.
    EXPECT_EQ(machineMismatch(kPeMachineArm64, kPeMachineAmd64),
              "it is built for 64-bit Windows on ARM (ARM64) and this quarnel-host for 64-bit "
              "Windows (x64): a host loads only plug-ins of its own architecture");
    EXPECT_NE(machineMismatch(0x01c4, kPeMachineI386).find("another machine (PE machine 0x01c4)"),
              std::string::npos);
    // Nothing to say: the same machine, or no PE file at all (the system's reason stands).
    EXPECT_EQ(machineMismatch(kPeMachineI386, kPeMachineI386), "");
    EXPECT_EQ(machineMismatch(kPeMachineUnknown, kPeMachineAmd64), "");
    EXPECT_EQ(machineMismatch(kPeMachineI386, kPeMachineUnknown), "");
}

TEST(LibraryArchitecture, FillsTheInsertsASystemMessageLeftOpen) {
    // Every numbered insert gets the same text, whatever its number. "%12" is one insert, so no 2
    // is left behind; "!s!" goes with its insert only when the closing mark is there.
    const struct {
        const char* text;
        const char* filled;
    } cases[] = {
        {"Bad EXE format for %1.", "Bad EXE format for the library."},
        {"%1 is not a valid Win32 application.", "the library is not a valid Win32 application."},
        {"%1!s! needs %2", "the library needs the library"},
        {"100% done, %x kept, a lone %", "100% done, %x kept, a lone %"},
        {"%12 and an unclosed %1!s", "the library and an unclosed the library!s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fillMessageInserts(c.text, "the library"), c.filled) << c.text;
    }
}

}  // namespace
}  // namespace qm::cli
