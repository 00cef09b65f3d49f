// Names of data files that scripts look up (INI files, value tables, tips tables).
#pragma once

// True for a name that stays below the folder it is looked up in. False for an absolute name
// ('/' or '\' first, or a drive letter and ':') and for one whose ".." components climb out of
// its folder: such a lookup is refused as if the file were missing.
bool AdvDataNameIsSafe(const char* name);
