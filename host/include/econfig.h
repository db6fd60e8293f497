// eConfig: the host's typed settings, kept in one file of lines
//   TYPE:KEY=VALUE     TYPE i (int), u (unsigned), d (double) or s (text)
// and written back through a temporary file and a rename, so a power cut
// leaves the old file or the new one. A key holds one type; whole numbers
// (i, u) read as int or unsigned, other types only as themselves.
#pragma once

#include "estring.h"

#include <map>

class eConfig {
  public:
    static eConfig *getInstance();
    // The box's settings file.
    static const char *const defaultPath;

    // 0 when the key exists with that type (value set), else -1.
    int getKey(const char *key, int &value);
    int getKey(const char *key, unsigned int &value);
    int getKey(const char *key, double &value);
    int getKey(const char *key, eString &value);
    // Text as a malloc'd copy that the caller frees.
    int getKey(const char *key, char *&value);
    void setKey(const char *key, int value);
    void setKey(const char *key, unsigned int value);
    void setKey(const char *key, double value);
    void setKey(const char *key, const eString &value);
    void setKey(const char *key, const char *value) { setKey(key, eString(value ? value : "")); }
    void delKey(const char *key);

    // Reads a settings file instead of the current one: 0, or -1 when it
    // cannot be read (then the settings are empty).
    int load(const char *path);
    // Writes the settings to the file they were loaded from: 0 or -1.
    int flush();

    eString path;
    std::map<eString, eString> entries; // key -> "T:value"

  private:
    eConfig();
    int get(const char *key, char type, eString &value) const;
    void set(const char *key, char type, const eString &value);
};
