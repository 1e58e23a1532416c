// Settings that a user may change in the INI file and should find there:
// each read is followed at once by writing the key back, so that after a
// first run the file lists the keys with their defaults. Every call goes to
// the file (see ini.h); callable from any thread.
#pragma once

#include <string>

namespace durori {

// Reads [section] key as an integer and writes it back at once as "%i" text,
// so a missing key is created with the default.
int ini_read_int_written_back(const std::string& ini, const char* section, const char* key, int def);

// Reads [section] key as text (default empty, at most size-1 characters) and
// creates the key with the text read when the file holds no value for it. A
// value already in the file is left as the user wrote it: writing it back
// could only cut a long value to the buffer or drop blanks inside quotes.
std::string ini_read_string_written_back(const std::string& ini, const char* section, const char* key, int size);

// Writes value as "%i" text.
void ini_write_int(const std::string& ini, const char* section, const char* key, int value);

}  // namespace durori
