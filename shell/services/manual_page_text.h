// Manual page text: finding a command's page in a text and cutting the
// selected sections out of it.
//
// A page is UCS-2 lines ended by CR LF (LF or CR alone also end a line):
//   .TH <name> 0 "<title>"      starts the page (the next .TH ends it)
//   .SH <SECTION> ...           starts a section; the name is its first word
//   # ...                       a comment, never shown
// Every other line is body text of the current section. A section list is
// names separated by commas ("NAME,SYNOPSIS"); a name is selected when it
// occurs in the list followed by a comma or the list's end. A null list
// selects every section.
//
// Nothing here touches the firmware: the routines work on the caller's text.
#pragma once
#include "firmware/uefi_base.h"

class TextBuilder;

// The characters of Command after its last '\', '/' or ':'.
const CHAR16 *ManualBaseName(const CHAR16 *Command);

// Finds ".TH <base name of Command> 0 " in Text (exact case) and returns in
// *Body the start of the page's first line after its title line.
// EFI_NOT_FOUND: no such title; EFI_DEVICE_ERROR: the title line has no
// closing double quote; EFI_INVALID_PARAMETER: a null argument.
EFI_STATUS LocateManualPage(const CHAR16 *Text, const CHAR16 *Command, const CHAR16 **Body);

// Whether the section named by Name (Length characters) is selected by
// Sections (null selects all).
BOOLEAN IsManualSectionSelected(const CHAR16 *Sections, const CHAR16 *Name, UINTN Length);

// The cutting state over the lines of one page body, fed one line at a time
// (the same rules for a text and for the lines of a file).
struct ManualSectionCutter {
  const CHAR16 *Sections;  // the caller's list, or null for every section
  TextBuilder *Out;        // each selected line is appended with CR LF
  UINTN MaxLength;         // Out is never grown past this many characters
  BOOLEAN Selected;        // the current section is selected
  BOOLEAN Copied;          // some line was copied
  BOOLEAN Full;            // MaxLength was reached: later lines are dropped
};
void StartManualSectionCutter(ManualSectionCutter *Cutter, const CHAR16 *Sections, TextBuilder *Out,
                              UINTN MaxLength);
// Takes one line (Length characters, without its line end). FALSE when the
// page ends at it (a .TH line) or nothing more can be taken (Full).
BOOLEAN CutManualLine(ManualSectionCutter *Cutter, const CHAR16 *Line, UINTN Length);

// Cuts the selected sections of the page body that starts at Body (up to
// the text's end or the next .TH line) into a new string (*Text, the
// caller frees it). EFI_NOT_FOUND when no line was selected,
// EFI_OUT_OF_RESOURCES.
EFI_STATUS CutManualSections(const CHAR16 *Body, const CHAR16 *Sections, CHAR16 **Text);

// Locate and cut in one: the page of Command inside Text.
EFI_STATUS ReadManualPageFromText(const CHAR16 *Text, const CHAR16 *Command, const CHAR16 *Sections,
                                  CHAR16 **Result);

// Whether Line is the title line of Command's page in a manual file:
// ".TH" and a space or tab, optional spaces, the base name of Command in any
// letter case, then a space or tab.
BOOLEAN IsManualFileTitle(const CHAR16 *Line, UINTN Length, const CHAR16 *Command);

// The longest page text the reader hands out, in characters; a longer page
// is cut there (at a line end).
constexpr UINTN kManualPageMaxLength = 256 * 1024;
