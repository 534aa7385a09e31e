#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Case rules for names and paths: one invariant, non-linguistic lower-casing, the
// same on every thread and under every user locale ("FILE" and "file" are equal
// under Turkish rules too).
std::wstring lower_string(std::wstring_view text);
// The same into the caller's buffer when the text fits (no allocation), else into `spill`.
std::wstring_view lower_string(std::wstring_view text, std::span<wchar_t> buffer, std::wstring& spill);
bool lowercase_equal(std::wstring_view a, std::wstring_view b);
// Orders the lower-cased forms by UTF-16 code units; a proper prefix orders first.
bool lowercase_less(std::wstring_view a, std::wstring_view b);
// Both at once: below 0 when a orders first, 0 when equal, above 0 when b orders first.
int lowercase_compare(std::wstring_view a, std::wstring_view b);
// Texts that are lowercase_equal hash alike.
std::size_t lowercase_hash(std::wstring_view text);

// The text between two double quotes, nothing inside escaped.
std::wstring quote(std::wstring_view text);
// Blanks in front up to the width; longer text comes back unchanged.
std::wstring pad_left(std::wstring_view text, unsigned width);
// 8-bit text in the program's ANSI code page; a character without an 8-bit form becomes '?'.
std::string wstring_to_string(std::wstring_view text);
// Each string followed by a NUL, and one more NUL at the end (the shell's path lists).
// An empty sequence fails a contract check and gives an empty block.
std::wstring zero_terminated(const std::vector<std::wstring>& strings);

std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);

// Joins a folder and a file name with one backslash (a drive root's is not doubled).
std::wstring join_path(const std::wstring& folder, const std::wstring& name);

} // namespace zelk
