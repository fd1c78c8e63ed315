// Small helpers shared by the filter dialogs: texts of rules and labels,
// UTF-8 forms of names and codes, and string-list look-ups with defaults.
// Main thread only.
#pragma once

#include <array>
#include <string>

#include "Controls.h"
#include "FilterRecords.h"
#include "MacTypes.h"

constexpr SInt16 kRuleWordsMenu = 128;       // menu whose items 1..4 are the rule words
constexpr SInt16 kRuleWordTexts = 1026;      // the same words when the program has no such menu
constexpr SInt16 kLabelNameTexts = 1024;     // Finder label names 0..7
constexpr SInt16 kFilterDialogTexts = 1027;  // 1 "never", 2 the choosers' action button

using RuleWords = std::array<std::string, 4>;

// Items 1..4 of menu 128 (at most 31 characters each), else STR# 1026.
RuleWords GetRuleWords();
// The row of a name rule: the word of its kind (0 and unknown kinds take
// `defaultKind`), a blank, and the pattern in double quotes, at most 256
// units in all.
std::string RuleRowText(const FilterRule& rule, SInt16 defaultKind, const RuleWords& words);

std::string UniToUTF8(const HFSUniStr255& name);
// At most `maximum` units of the text.
void UTF8ToUni(const std::string& text, HFSUniStr255* out, UInt16 maximum = 255);
// A four-character code as text, and the text cut to four characters and
// padded with blanks as a code.
std::string CodeToText(OSType code);
OSType TextToCode(const std::string& text);
std::string IndString(SInt16 list, SInt16 item);
// STR# `list` item `item`, or STR# 1027 item `fallbackItem` when empty.
std::string IndStringOr(SInt16 list, SInt16 item, SInt16 fallbackItem);
// The name of Finder label n (0..7).
std::string LabelName(int n);
// The text cut at the end with "..." to `width` pixels at `size` points (a
// character is size / 2 pixels wide).
std::string TruncateToWidth(const std::string& text, SInt32 width, SInt16 size);
// Draws the control's title in the small system font at `size` points.
void UseSmallSystemFont(ControlRef control, SInt16 size);
// "12" for 12; the value as decimal text.
std::string NumberText(SInt64 n);
// Reads a number as the age field does: the value of its leading digits
// (saturated), 0 for no digits; `empty` tells whether the text was empty.
SInt64 ReadDecimal(const std::string& text, bool* empty);
