#pragma once

#include <cstdint>
#include <string>

// Private-profile (ini file) functions with the semantics of the Windows profile API.
// Files are UTF-8 text; names and values are wide text. Section and key names compare
// case-insensitively; values are trimmed and a pair of enclosing quotes is removed on read.
// Every call on one file path is serialised by one process-wide lock per path, and every write
// rewrites the file atomically (temporary file and rename), keeping the file's mode; a new file
// is created readable by its owner only (0600), since configuration files hold credentials, and a
// file without any write permission is read-only.
// The parsed file is kept and read again only when the file changed: every read looks at the
// file's size and modification time, and every write through these functions replaces it.
// A name or value holding CR, LF or NUL is refused, as are names the file could not give back:
// a key holding '=' or starting with '[' or ';', a section holding ']'.
namespace platform::profile {

// Copies the value of key in section, or def (trailing blanks removed; "" for null) when the
// key is missing, into buffer of size characters, truncating to size - 1 characters.
// A null key lists the section's key names, a null section lists the section names, each
// name terminated, the list ending with an extra terminator (truncated lists end with two
// terminators and the result is size - 2). Returns the number of characters copied, not
// counting the final terminator.
uint32_t getString(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* buffer,
                   uint32_t size, const wchar_t* file);

// The value as an unsigned integer the way GetPrivateProfileInt reads it: an optional sign then
// decimal digits ("12abc" is 12, "abc" is 0); def when the key is missing.
uint32_t getInt(const wchar_t* section, const wchar_t* key, int32_t def, const wchar_t* file);

// Writes one key, replacing the first matching key in place or appending it to the section
// (the section is appended when missing). A null value deletes the key; a null key deletes the
// whole section. Comments and lines the parser does not understand are kept. False when a
// name or value is refused or the file cannot be written; the file is then unchanged.
bool writeString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file);

// For loading many keys of one file: while the batch lives, this thread's reads of the file look at
// the file once, at the first of them. Later reads of the batch take the parsed file as it was then,
// or as reads and writes through these functions have replaced it since.
class ReadBatch {
public:
    explicit ReadBatch(const wchar_t* file);
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

private:
    std::wstring name_;
};

// For saving many keys of one file at once: while the batch lives it holds the file's lock, and this
// thread's writes to the file change only the batch's copy, which this thread's reads see. `commit`
// rewrites the file once, atomically; it fails, leaving the file as it was, when any write of the
// batch was refused or the file cannot be written. A batch ended without a commit writes nothing.
// A batch opened while this thread already has one on the file joins it: the outer batch commits.
class WriteBatch {
public:
    explicit WriteBatch(const wchar_t* file);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    bool commit();

private:
    std::string path_;
    bool outer_ = false;
};

} // namespace platform::profile
