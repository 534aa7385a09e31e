#pragma once

// Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/absolute_path.h"

namespace zelk {

// True when the plain Win32 form of `path` names another entry: Win32 drops a trailing
// dot or blank of each component, so "x\foo." opens, deletes and renames "x\foo".
bool plain_form_changes_name(const AbsolutePath& path);

// True when Win32 calls need the "\\?\" form to name exactly this entry: the plain
// form would change a name, or is too long.
bool needs_verbatim_form(const AbsolutePath& path);

// The "\\?\" form of the path ("\\?\UNC\server\share\..." for a network path).
std::wstring verbatim_path(const AbsolutePath& path);

// The text that names exactly this entry in Win32 file calls: the "\\?\" form where
// the plain one would change a name or is too long for it, else the plain text.
std::wstring exact_path(const AbsolutePath& path);

// True when exactly this entry exists (by exact_path).
bool exact_entry_exists(const AbsolutePath& path);
// True only when the lookup says nothing is there. A name Windows names cannot hold
// (error 123) or a special file (87) fails otherwise: that is no proof it is gone.
bool exact_entry_absent(const AbsolutePath& path);
// A lookup's error that says nothing is there (file or path not found).
bool is_absent_error(unsigned long error);

// The path of a "\\?\" text (or of a plain one), also with names a listing gives that
// hold characters Windows names forbid (":" "|"...); none for anything else.
std::optional<AbsolutePath> path_from_exact_text(std::wstring_view text);

} // namespace zelk
