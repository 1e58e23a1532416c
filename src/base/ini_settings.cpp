/*
 * Wraps the ini.h calls so that reading a setting leaves its key in the file. The integer read
 * always writes its value back; the string read writes only when no value is there.
 */
#include "base/ini_settings.h"

#include "base/ini.h"

#include <cstdio>

namespace durori {

void ini_write_int(const std::string& ini, const char* section, const char* key, int value) {
  char text[16];
  // 16 bytes hold the "%i" text of any 32-bit int: -2147483648 takes 11 characters plus the zero.
  std::snprintf(text, sizeof text, "%i", value);
  ini_write_string(ini, section, key, text);
}

int ini_read_int_written_back(const std::string& ini, const char* section, const char* key, int def) {
  int value = ini_get_int(ini, section, key, def);
  ini_write_int(ini, section, key, value);
  return value;
}

std::string ini_read_string_written_back(const std::string& ini, const char* section, const char* key, int size) {
  std::string value = ini_get_string(ini, section, key, "", size);
  if (!ini_has_value(ini, section, key)) ini_write_string(ini, section, key, value.c_str());
  return value;
}

}  // namespace durori
