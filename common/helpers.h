/* General helpers built into both firmware libraries: matching and trimming
 * texts, game names and emulator paths, small file reads and writes, a clock
 * and clamps.
 *
 * Errors: nothing here prints (except findFileInDir's perror lines on
 * standard error). Failures come back as values: 0, false, null, the empty
 * text, or a buffer left untouched where a function says so.
 *
 * Ownership: replaceString2, removeExtension, findFileInDir and allocFile
 * return heap memory that the caller releases with free(). splitString and
 * baseName return pointers into the text they were given; trimSortingMeta
 * moves the caller's pointer. Every other function writes into a buffer that
 * the caller provides and sizes. No function keeps state between calls, so
 * all of them may run on any thread as long as buffers are not shared.
 *
 * NULL: no argument may be null unless its comment says so.
 *
 * Fixed work buffers: game paths and names are held in 256 bytes, resolved
 * paths in 512 bytes. Input longer than that gives the function's "nothing"
 * result (null, false or the empty text); it never overruns a buffer.
 *
 * Output sizes: each function that writes into a caller's buffer states the
 * largest text it can write, terminator included; a buffer of that size is
 * always enough. */
#ifndef FW_HELPERS_H
#define FW_HELPERS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "export.h"

FW_BEGIN_DECLS

/* ---- Texts -------------------------------------------------------------- */

/* 1 when `text` begins with `prefix`, ASCII case ignored; an empty prefix
 * matches every text. */
FW_EXPORT int prefixMatch(const char* prefix, const char* text);
/* 1 when `text` ends with `suffix`, ASCII case ignored. */
FW_EXPORT int suffixMatch(const char* suffix, const char* text);
/* 1 when neither text is null and both are equal byte for byte. */
FW_EXPORT int exactMatch(const char* first, const char* second);
/* 1 when `pattern` occurs in `text`, ASCII case ignored. Note the order:
 * text first, pattern second. */
FW_EXPORT int containsString(const char* text, const char* pattern);
/* 1 for entries that listings hide: dot names, names ending in ".disabled",
 * and "map.txt". */
FW_EXPORT int hide(const char* name);

/* Ends `text` just before the first `separator` and returns the remainder
 * after it; null (text untouched) when the separator does not occur. */
FW_EXPORT char* splitString(char* text, const char* separator);
/* Cuts a text that does not fit `size` bytes to size - 1 bytes ending in
 * "...". */
FW_EXPORT void truncateString(char* text, size_t size);
/* Breaks `text` at spaces into at most `lineLimit` lines of at most
 * width - 1 bytes; a last line still too long ends in "...". */
FW_EXPORT void wrapString(char* text, size_t width, size_t lineLimit);
/* New text with every `pattern` in `text` replaced by `replacement`.
 * `text` and `pattern` may be null (result null, as for an empty pattern);
 * a null `replacement` is the empty text. The caller frees the result. */
FW_EXPORT char* replaceString2(const char* text, const char* pattern, const char* replacement);
/* Copies the value of `source` into `out` (`size` bytes) without the
 * characters "\r\n\t {}," at either end, optionally only its first word and
 * without enclosing double quotes. Returns the number of characters written,
 * but 1 for a source without a value and 0 when `size` is 0. */
FW_EXPORT size_t trimString(char* out, size_t size, const char* source, bool firstWordOnly);
/* Writes `source` without its (...) and [...] parts, trimmed, into `out`
 * (at least 255 bytes). Returns trimString's result. */
FW_EXPORT size_t removeParentheses(char* out, const char* source);
/* Writes a duration as "45s", "3m 7s" or "2h 5m" into `out` (at least 13
 * bytes). Returns the number of characters written. */
FW_EXPORT int serializeTime(char* out, int seconds);
/* Number of bytes of `text`, its terminator included, equal to `ch`. */
FW_EXPORT int countChar(const char* text, char ch);
/* Turns a trailing "\r\n" into "\n". */
FW_EXPORT void normalizeNewline(char* line);
/* Removes every line feed at the end of `line`. */
FW_EXPORT void trimTrailingNewlines(char* line);
/* Moves `*text` past a leading sort number such as "01) ". */
FW_EXPORT void trimSortingMeta(char** text);

/* ---- Paths and names ---------------------------------------------------- */

/* New copy of `path` without its extension; null for a null path or when
 * memory runs out. The caller frees the result. */
FW_EXPORT char* removeExtension(const char* path);
/* The part of `path` after its last '/' (a pointer into `path`). */
FW_EXPORT const char* baseName(const char* path);
/* Writes the part of `path` before its last '/' into `out` and returns
 * `out`; null (with `out` empty) when the path has no '/' or is 256 bytes or
 * longer. */
FW_EXPORT char* folderPath(const char* path, char* out);
/* Writes a game's list title (no extension, sort number or bracketed parts)
 * into `out` (at least 255 bytes). */
FW_EXPORT void cleanName(char* out, const char* fileName);
/* Writes the menu name of `path` into `out`, which can hold the whole path;
 * the empty text for a path of 256 bytes or longer. */
FW_EXPORT void getDisplayName(const char* path, char* out);
/* Writes the emulator name that the game's system folder stands for into
 * `out`, which can hold the whole path. */
FW_EXPORT void getEmuName(const char* path, char* out);
/* Writes the path of emulator `emuName`'s launch script into `out`: the
 * card's own script when it exists, else the system one. The longer of the
 * two is the system one: strlen(emuName) + 41 bytes beyond the card root's
 * path (strlen(emuName) + 52 on /mnt/SDCARD). */
FW_EXPORT void getEmuPath(const char* emuName, char* out);
/* Writes the path of `target` relative to the folder `base` into `out`.
 * False (with `out` empty) when either cannot be resolved or resolves to 512
 * bytes or more. The result can be longer than either resolved path: one
 * "../" for every folder of `base` below the part the two share (up to 256
 * of them, 768 bytes) and the rest of `target` (up to 510 bytes), so `out`
 * must hold 1279 bytes. */
FW_EXPORT bool pathRelativeTo(char* out, const char* base, const char* target);
/* New text "<folder>/<entry>" for the entry of `folder` whose name, without
 * extension, is the shortest that begins with `fileName` without extension;
 * null when there is none. The caller frees the result. */
FW_EXPORT char* findFileInDir(const char* folder, const char* fileName);

/* ---- Files, numbers and the clock --------------------------------------- */

/* 1 when the path exists (symbolic links followed); 0 also for null. */
FW_EXPORT int exists(const char* path);
/* Creates an empty file when there is none; an existing file is left as it
 * is. Returns 0 on success, -1 when the file could not be opened. */
FW_EXPORT int touch(const char* path);
/* Creates the file when it is missing (returns 1), else removes it (returns
 * 0). The result reflects the existence test only. */
FW_EXPORT int toggle(const char* path);
/* Replaces the file's content with `text` (no line end added). Returns 0 on
 * success, -1 when the file could not be opened or written. */
FW_EXPORT int putFile(const char* path, const char* text);
/* Reads at most size - 1 bytes (size at least 1) of the file into `out` and
 * terminates them; `out` is left untouched when the file cannot be opened. */
FW_EXPORT void getFile(const char* path, char* out, size_t size);
/* New buffer with the whole file and a terminator; null when the file cannot
 * be opened, its size cannot be told or memory runs out. The caller frees it. */
FW_EXPORT char* allocFile(const char* path);
/* The integer ("%i": decimal, 0x hexadecimal, 0 octal) at the start of the
 * file; 0 for a null path, a missing file or one without a number. */
FW_EXPORT int getInt(const char* path);
/* Replaces the file's content with the decimal text of `value`. */
FW_EXPORT void putInt(const char* path, int value);
/* Wall-clock microseconds since the Unix epoch. */
FW_EXPORT int64_t getMicroseconds(void);
/* `value` limited to [low, high]; high when low > high. */
FW_EXPORT int clamp(int value, int low, int high);
/* `value` limited to [low, high] with fmax/fmin: a NaN value gives low, a
 * NaN bound has no effect; high when low > high. */
FW_EXPORT double clampd(double value, double low, double high);

FW_END_DECLS

#endif /* FW_HELPERS_H */
