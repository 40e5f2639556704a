// Every built-in command's manual page, read from the registered message
// packages over the emulator's HII services: its title, its sections (exactly
// the command's, in order), its NAME line, lines of at most 79 characters,
// and every flag of the command's parameter table (read from the command's
// source file) named in OPTIONS. A page that is not written yet is listed as
// skipped; every page that exists is checked in full.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/runtime/image.h"
#include "shell/core/command_handlers.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/manual_page_reader.h"
#include "shell/services/manual_page_text.h"
#include "shell/services/messages.h"

namespace {

// The prescribed NAME line and sections (N S O D E R) of each command.
struct PageRow {
  // Lower case, as the title line spells it. The page test also puts this text unescaped into a
  // regular expression, so a name with a character special there would need escaping first.
  const char16_t *Name;
  // The one package PackagePage scans for this command. A page registered in another package
  // counts as not written.
  MessagePackage Package;
  // The expected NAME body without its line end; the tests append "\r\n" before comparing.
  const char16_t *NameLine;
  // A set of letters from kSectionLetters, tested by membership. The expected order comes from
  // kSectionLetters, not from this string: "NSE" stands for NAME, SYNOPSIS, EXAMPLES.
  const char *Sections;
};
using P = MessagePackage;
// A newly registered command needs a row here, or EveryRegisteredCommandIsInTheTable fails. A row
// whose command is not registered is allowed: its page is still checked, only the GetHelpText
// comparison is left out.
const PageRow kRows[] = {
    {u"alias", P::Level3, u"Displays, creates, or deletes UEFI Shell aliases.", "NSODER"},
    {u"attrib", P::Level2, u"Displays or modifies the attributes of files or directories.", "NSODER"},
    {u"bcfg", P::Bcfg, u"Manages the boot and driver options that are stored in NVRAM.", "NSODER"},
    {u"cd", P::Level2, u"Displays or changes the current directory.", "NSODER"},
    {u"cls", P::Level3, u"Clears the console output and optionally changes the background and foreground color.", "NSODER"},
    {u"comp", P::Debug1, u"Compares the contents of two files on a byte-for-byte basis.", "NSODER"},
    {u"connect", P::Driver1, u"Binds a driver to a specific device and starts the driver.", "NSODER"},
    {u"cp", P::Level2, u"Copies one or more files or directories to another location.", "NSODER"},
    {u"date", P::Level2, u"Displays and sets the current date for the system.", "NSODER"},
    {u"dblk", P::Debug1, u"Displays one or more blocks from a block device.", "NSODE"},
    {u"devices", P::Driver1, u"Displays the list of devices managed by UEFI drivers.", "NSODE"},
    {u"devtree", P::Driver1, u"Displays the UEFI Driver Model compliant device tree.", "NSODE"},
    {u"dh", P::Driver1, u"Displays the device handles in the UEFI environment.", "NSODER"},
    {u"disconnect", P::Driver1, u"Disconnects one or more drivers from the specified devices.", "NSODER"},
    {u"dmem", P::Debug1, u"Displays the contents of system or device memory.", "NSODE"},
    {u"dmpstore", P::Debug1, u"Manages all UEFI variables.", "NSODER"},
    {u"drivers", P::Driver1, u"Displays the UEFI driver list.", "NSODER"},
    {u"drvcfg", P::Driver1, u"Invokes the driver configuration.", "NSODER"},
    {u"drvdiag", P::Driver1, u"Invokes the Driver Diagnostics Protocol.", "NSODER"},
    {u"echo", P::Level3, u"Controls script file command echoing or displays a message.", "NSODER"},
    {u"edit", P::Debug1, u"Provides a full screen text editor for ASCII or UCS-2 files.", "NSODE"},
    {u"eficompress", P::Debug1, u"Compresses a file using UEFI Compression Algorithm.", "NSODE"},
    {u"efidecompress", P::Debug1, u"Decompresses a file using UEFI Decompression Algorithm.", "NSODE"},
    {u"else", P::Level1, u"Identifies the code executed when 'if' is FALSE.", "NSE"},
    {u"endfor", P::Level1, u"Ends a 'for' loop.", "NSE"},
    {u"endif", P::Level1, u"Ends the block of a script controlled by an 'if' statement.", "NSE"},
    {u"exit", P::Level1, u"Exits the UEFI Shell or the current script.", "NSODER"},
    {u"for", P::Level1, u"Starts a loop based on 'for' syntax.", "NSODE"},
    {u"getmtc", P::Level3, u"Gets the MTC from BootServices and displays it.", "NSDER"},
    {u"goto", P::Level1, u"Moves around the point of execution in a script.", "NSODE"},
    {u"help", P::Level3, u"Displays the UEFI Shell command list or verbose command help.", "NSODER"},
    {u"hexedit", P::Debug1, u"Provides a full screen hex editor for files, block devices, or memory.", "NSODE"},
    {u"if", P::Level1, u"Executes commands in specified conditions.", "NSDE"},
    {u"ifconfig", P::Network1, u"Modifies the default IP address of the UEFI IPv4 Network Stack.", "NSODE"},
    {u"load", P::Level2, u"Loads a UEFI driver into memory.", "NSODER"},
    {u"loadpcirom", P::Debug1, u"Loads a PCI Option ROM.", "NSODE"},
    {u"ls", P::Level2, u"Lists the contents of a directory or file information.", "NSODER"},
    {u"map", P::Level2, u"Displays or defines file system mappings.", "NSODER"},
    {u"memmap", P::Debug1, u"Displays the memory map maintained by the UEFI environment.", "NSODE"},
    {u"mkdir", P::Level2, u"Creates one or more new directories.", "NSODER"},
    {u"mm", P::Debug1, u"Displays or modifies MEM/MMIO/IO/PCI/PCIE address space.", "NSODE"},
    {u"mode", P::Debug1, u"Displays or changes the console output device mode.", "NSODER"},
    {u"mv", P::Level2, u"Moves one or more files to a destination within or between file systems.", "NSODER"},
    {u"openinfo", P::Driver1, u"Displays the protocols and agents associated with a handle.", "NSODE"},
    {u"parse", P::Level2, u"Retrieves a value from a standard format output file.", "NSODER"},
    {u"pause", P::Level3, u"Pauses a script and waits for an operator to press a key.", "NSODE"},
    {u"pci", P::Debug1, u"Displays a PCI device list or PCI function configuration space of a device.", "NSODER"},
    {u"ping", P::Network1, u"Ping the target host with an IPv4 stack.", "NSODER"},
    {u"reconnect", P::Driver1, u"Reconnects drivers to the specific device.", "NSODER"},
    {u"reset", P::Level2, u"Resets the system.", "NSODR"},
    {u"rm", P::Level2, u"Deletes one or more files or directories.", "NSODER"},
    {u"sermode", P::Debug1, u"Sets serial port attributes.", "NSODER"},
    {u"set", P::Level2, u"Displays or modifies UEFI Shell environment variables.", "NSODER"},
    {u"setsize", P::Debug1, u"Adjusts the size of a file.", "NSODR"},
    {u"setvar", P::Debug1, u"Displays or modifies a UEFI variable.", "NSODR"},
    {u"shift", P::Level1, u"Shifts in-script parameter positions.", "NSDE"},
    {u"smbiosview", P::Debug1, u"Displays SMBIOS information.", "NSODR"},
    {u"stall", P::Level1, u"Stalls the operation for a specified number of microseconds.", "NSODER"},
    {u"tftp", P::Tftp, u"Download a file from TFTP server.", "NSODER"},
    {u"time", P::Level2, u"Displays or sets the current time for the system.", "NSODER"},
    {u"timezone", P::Level2, u"Displays or sets time zone information.", "NSODE"},
    {u"touch", P::Level3, u"Updates the filename timestamp with the current system date and time.", "NSODER"},
    {u"type", P::Level3, u"Sends the contents of a file to the standard output device.", "NSODER"},
    {u"unload", P::Driver1, u"Unloads a driver image that was already loaded.", "NSODER"},
    {u"ver", P::Level3, u"Displays UEFI Firmware version information.", "NSODER"},
    {u"vol", P::Level2, u"Displays or modifies information about a disk volume.", "NSODER"},
};

// Runs parallel to kSectionLetters, so index i means the same section in both. The loops over them
// use a literal 6, which has to change together with the two arrays.
const char *const kSectionNames[] = {"NAME", "SYNOPSIS", "OPTIONS", "DESCRIPTION", "EXAMPLES", "RETURNVALUES"};
// As a string literal this holds a seventh element, the closing NUL, so its size is not the number
// of sections.
const char kSectionLetters[] = "NSODER";

// The handler suffix of each command (ShellCommandRun<Suffix>).
struct CommandSuffix {
  // Matched by content against PageRow::Name in CommandFlags, which is how a page row finds its
  // handler.
  const char16_t *Name;
  const char *Suffix;
};
// Keeps two of the four columns of SHELL_COMMAND_LIST. The # operator turns the suffix into a
// string exactly as it is spelled in the list.
#define SUFFIX_ENTRY(Set, Suffix, Name, Affects) {Name, #Suffix},
// Built from the shell's own command list, so a command added there is known here without an edit.
const CommandSuffix kSuffixes[] = {SHELL_COMMAND_LIST(SUFFIX_ENTRY)};
#undef SUFFIX_ENTRY

// Code units of 0x80 and above become one '?' each, so the result has as many characters as the
// input has UTF-16 units and the line length check still counts correctly.
std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A file that cannot be opened yields an empty string rather than an error; CommandFlags then
// finds no handler definition in it and moves on.
std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The flags of every ArgTableEntry table in the file that defines the
// command's handler; empty when no file defines it.
bool CommandFlags(const char16_t *Name, std::vector<std::string> *Flags, std::string *File) {
  // Stays null when the command has no entry in kSuffixes.
  const char *suffix = nullptr;
  // The u16string is there to compare contents; two char16_t pointers would compare as addresses.
  for (const CommandSuffix &s : kSuffixes)
    if (std::u16string(s.Name) == Name) suffix = s.Suffix;
  if (!suffix) return false;
  // The leading newline ties the match to the start of a line, and the "(EFI_HANDLE" ending keeps
  // a suffix from matching a longer one that begins with it. A handler whose definition is laid
  // out differently is not found, and its flags go unchecked.
  const std::string definition = std::string("\nSHELL_STATUS ShellCommandRun") + suffix + "(EFI_HANDLE";
  // SOURCE_ROOT is joined to the path by literal concatenation, so it must be defined as a string
  // literal. The iterator throws if the directory does not exist.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(SOURCE_ROOT "/shell/commands")) {
    if (entry.path().extension() != ".cc") continue;
    std::string text = ReadFile(entry.path());
    if (text.find(definition) == std::string::npos) continue;
    *File = entry.path().string();
    // Group 1 is the table body up to its closing "};". It may span lines but may not hold a
    // semicolon, so one inside a table, even in a comment, keeps that table from matching. A table
    // with a size written between the brackets is not matched either.
    static const std::regex table(R"(ArgTableEntry\s+\w+\[\]\s*=\s*\{([^;]*)\};)");
    // Takes the first string after an opening brace: {u"-r", KindSwitch} gives -r. The closing
    // {nullptr, KindEnd} row has no string there and drops out.
    static const std::regex flag(R"(\{\s*u"([^"]+)\")");
    for (auto t = std::sregex_iterator(text.begin(), text.end(), table); t != std::sregex_iterator(); ++t) {
      // A named copy is needed because the inner iterator keeps pointing into the string it
      // searches; a temporary would be gone after the loop's initialization.
      std::string body = (*t)[1].str();
      for (auto f = std::sregex_iterator(body.begin(), body.end(), flag); f != std::sregex_iterator(); ++f)
        Flags->push_back((*f)[1].str());
    }
    // The first file with the definition ends the search. The result is true even if that file has
    // no table, and Flags then stays empty.
    return true;
  }
  return false;
}

// Flag occurs in Text as a word of its own (not inside a longer flag).
bool NamesFlag(const std::string &Text, const std::string &Flag) {
  // The hyphen counts as part of a word, so "-s" is not accepted inside "-sfo" or "x-s". The cast
  // matters because isalnum is undefined for negative char values.
  auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
  // Searching resumes one character further on, so a hit inside a longer flag does not hide a
  // later true one. In "-sfo -s", looking for "-s", position 0 fails on the 'f' and position 5
  // succeeds.
  for (size_t at = Text.find(Flag); at != std::string::npos; at = Text.find(Flag, at + 1)) {
    // The test for position 0 comes first so that Text[at - 1] is not read before the start of the
    // text.
    bool before = at == 0 || !wordChar(Text[at - 1]);
    bool after = at + Flag.size() >= Text.size() || !wordChar(Text[at + Flag.size()]);
    if (before && after) return true;
  }
  return false;
}

// The raw page text of Name in its package, or empty.
std::u16string PackagePage(const PageRow &Row) {
  // The trailing space separates names that begin alike: ".TH time " does not match the title of
  // timezone, which is in the same package.
  const std::u16string title = std::u16string(u".TH ") + Row.Name + u" ";
  // Tokens start at 1. The scan stops at the first token without text, so it relies on a package
  // numbering its tokens without gaps; should all 65535 be used, the UINT16 wraps to 0 and ends
  // the loop.
  for (UINT16 token = 1; token != 0; ++token) {
    const CHAR16 *text = PeekMessageText(Row.Package, token);
    if (!text) break;
    // rfind with position 0 compares only at the start of the text, so a title quoted inside
    // another message does not count.
    if (std::u16string(text).rfind(title, 0) == 0) return text;
  }
  return {};
}

// Returns one section's body as a string and hands the reader's result back through Status. A null
// text becomes an empty string, so only Status tells a missing section from an empty one.
std::u16string Cut(const std::u16string &Page, const char16_t *Name, const CHAR16 *Sections, EFI_STATUS *Status) {
  CHAR16 *text = nullptr;
  *Status = ReadManualPageFromText(Page.c_str(), Name, Sections, &text);
  std::u16string out = text ? text : u"";
  // The reader's buffer belongs to the caller; it is released once its contents have been copied.
  rt::Free(text);
  return out;
}

// Runs the tests on freshly started emulator firmware with the command sets registered. The rt
// globals and ShellState are process-wide, so SetUp saves them and TearDown puts them back for
// other tests.
class ManualPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops firmware that an earlier test in this process may have left running.
    emu::ShutdownFirmware();
    emu::Machine m;
    m.VirtualClock = true;
    emu::FirmwareOptions o;
    o.FrontEnd = emu::ConsoleFrontEnd::Silent;
    ASSERT_EQ(emu::InitFirmware(m, o), EFI_SUCCESS);
    ASSERT_EQ(emu::StartPlatformServices(m), EFI_SUCCESS);
    // Filled by position, so the order here must match the members of saved.
    saved = {rt::gST, rt::gBS, rt::gRT, rt::gImageHandle};
    rt::gST = emu::SystemTable();
    rt::gBS = emu::BootServices();
    rt::gRT = emu::RuntimeServices();
    rt::gImageHandle = emu::FirmwareImageHandle();
    savedState = ShellState;
    // Command registration starts from a default state, not from what another test left in
    // ShellState.
    ShellState = ShellStateRecord{};
    // Comes after the rt globals are set, since it is handed the emulator's image handle through
    // them.
    ASSERT_EQ(RegisterCommandSets(rt::gImageHandle), EFI_SUCCESS);
  }
  void TearDown() override {
    // The shell's own cleanup runs first, while the rt services still point at the running
    // emulator and ShellState is still the one this test filled.
    FreeCommandRegistry();
    FreeDefaultAliases();
    UnregisterMessagePackages();
    FreeEnvironment();
    // SetUp gave ShellState a default record, so the list may not have been set up by the test; it
    // is prepared before the release walks it.
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    // Only after the frees above, which would otherwise work on the saved state instead of the
    // test's.
    ShellState = savedState;
    rt::gST = saved.st;
    rt::gBS = saved.bs;
    rt::gRT = saved.rt;
    rt::gImageHandle = saved.image;
    // The reverse of the start order in SetUp: platform services first, then the firmware.
    emu::StopPlatformServices();
    emu::ShutdownFirmware();
  }
  struct {
    EFI_SYSTEM_TABLE *st;
    EFI_BOOT_SERVICES *bs;
    EFI_RUNTIME_SERVICES *rt;
    EFI_HANDLE image;
  } saved{};
  ShellStateRecord savedState{};
};

TEST_F(ManualPages, EveryRegisteredCommandIsInTheTable) {
  // Walks the registry that RegisterCommandSets filled, so the check runs from commands to rows;
  // the page test runs from rows to pages.
  LIST_FOR_EACH(e, GetCommandTable()) {
    std::u16string name = LIST_RECORD(e, CommandRecord, Link)->Name;
    bool listed = false;
    for (const PageRow &row : kRows) listed = listed || name == row.Name;
    EXPECT_TRUE(listed) << Narrow(name);
  }
}

TEST_F(ManualPages, EveryPageHasItsTitleSectionsNameAndFlags) {
  std::vector<std::string> skipped;
  for (const PageRow &row : kRows) {
    const std::string name = Narrow(row.Name);
    SCOPED_TRACE(name);
    std::u16string page = PackagePage(row);
    bool registered = FindCommandRecord(row.Name) != nullptr;
    if (page.empty()) {
      // Not a failure at this point. The loop at the end of the test decides by package whether a
      // missing page is allowed.
      skipped.push_back(name);
      continue;
    }
    // The title line: the name in lower case, "0" and a quoted title.
    std::string first = Narrow(page.substr(0, page.find(u'\r')));
    // regex_match has to cover the whole line, so anything after the closing quote, or an empty
    // title, fails.
    EXPECT_TRUE(std::regex_match(first, std::regex("\\.TH " + name + " 0 \"[^\"]+\""))) << first;

    // Exactly the prescribed sections, in the prescribed order.
    std::string want, got;
    // Builds the expected list in kSectionLetters order: "NSDE" gives "NAME SYNOPSIS DESCRIPTION
    // EXAMPLES ". Both lists keep a trailing space after each name, so they compare directly.
    for (size_t i = 0; i < 6; ++i)
      if (std::string(row.Sections).find(kSectionLetters[i]) != std::string::npos) want += std::string(kSectionNames[i]) + " ";
    std::string text = Narrow(page);
    // Counts .SH only at the start of a line and captures the heading up to its first space or
    // line end.
    static const std::regex sectionLine(R"((?:^|\n)\.SH ([^ \r\n]*))");
    for (auto s = std::sregex_iterator(text.begin(), text.end(), sectionLine); s != std::sregex_iterator(); ++s)
      got += (*s)[1].str() + " ";
    // One comparison covers missing, extra, repeated and misplaced sections.
    EXPECT_EQ(got, want);
    for (size_t i = 0; i < 6; ++i) {
      // Widens the ASCII heading one character at a time through the iterator constructor.
      std::u16string section(kSectionNames[i], kSectionNames[i] + std::strlen(kSectionNames[i]));
      EFI_STATUS status;
      std::u16string body = Cut(page, row.Name, reinterpret_cast<const CHAR16 *>(section.c_str()), &status);
      bool wanted = std::string(row.Sections).find(kSectionLetters[i]) != std::string::npos;
      // A section the row does not list must be reported as EFI_NOT_FOUND; a successful read of an
      // empty body would not do.
      EXPECT_EQ(status, wanted ? EFI_SUCCESS : EFI_NOT_FOUND) << kSectionNames[i];
      // Lines of at most 79 characters (NAME is the table's text as it is).
      if (i == 0) continue;
      std::string lines = Narrow(body);
      for (size_t at = 0, end; at < lines.size(); at = end + 2) {
        end = lines.find("\r\n", at);
        // The "\r\n" is not counted: 79 characters before it pass, 80 fail.
        EXPECT_LE(end - at, 79u) << lines.substr(at, end - at);
      }
    }
    EFI_STATUS status;
    // Status is not looked at here, since a failed read would give an empty text and miss the
    // expected line anyway.
    EXPECT_EQ(Cut(page, row.Name, u"NAME", &status), std::u16string(row.NameLine) + u"\r\n");
    // A registered command's page is what GetHelpText serves.
    if (registered) {
      CHAR16 *served = nullptr;
      // ASSERT rather than EXPECT, because served is read on the next line and is of use only
      // after success.
      ASSERT_EQ(GetHelpText(reinterpret_cast<const CHAR16 *>(row.Name), u"NAME", &served), EFI_SUCCESS);
      EXPECT_EQ(std::u16string(served), std::u16string(row.NameLine) + u"\r\n");
      rt::Free(served);
    }

    // Every flag of the command's parameter table, in OPTIONS (or, for a
    // page without OPTIONS, somewhere in the page).
    std::vector<std::string> flags;
    std::string file;
    // False means no handler definition was found for the command, so there is no table to compare
    // with.
    if (!CommandFlags(row.Name, &flags, &file)) continue;
    bool hasOptions = std::string(row.Sections).find('O') != std::string::npos;
    // Searching OPTIONS alone means a flag shown only in an example does not count as documented.
    // A row such as getmtc, "NSDER", has no OPTIONS and is searched in full.
    std::string where = hasOptions ? Narrow(Cut(page, row.Name, u"OPTIONS", &status)) : text;
    for (const std::string &flag : flags) EXPECT_TRUE(NamesFlag(where, flag)) << flag << " of " << file;
  }
  // Printed even when the test passes, so pages that went unchecked show up in the log.
  std::cout << "manual pages not written yet (skipped):";
  for (const std::string &name : skipped) std::cout << " " << name;
  std::cout << "\n";
  // The Level2 and Level3 pages are all there.
  for (const std::string &name : skipped)
    for (const PageRow &row : kRows)
      if (Narrow(row.Name) == name)
        EXPECT_TRUE(row.Package != P::Level2 && row.Package != P::Level3) << name;
}

}  // namespace
