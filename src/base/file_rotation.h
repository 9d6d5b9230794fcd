// Moving a file aside when it is rotated, for every file the node rotates (the log and the
// query trace). A rotated file never replaces another: the name is taken by the rename itself,
// so a file another writer moved to the same name meanwhile is passed over, not overwritten.
#pragma once

// What vxlglog_file_rotate returns when no free name could be made (no memory, or every count
// of the second taken).
inline constexpr int kVxlglogRotateNoName = -1;

// Renames the file at path to the first free name of the second `now`: "<path>_<now>.<suffix>",
// then "<path>_<now>_<n>.<suffix>" for n = 1, 2, ...; an empty suffix gives "<path>_<now>" and
// "<path>_<now>_<n>". Returns 0 with *rotated the name it took (the caller frees it with free),
// kVxlglogRotateNoName, or the rename's errno (ENOENT: no file at path, or no folder for the
// name); *rotated is null on failure.
int vxlglog_file_rotate(const char *path, unsigned long long now, const char *suffix,
                        char **rotated);
