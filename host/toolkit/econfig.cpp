/*
 * Keeps typed settings in memory as a map from key to its type letter, a colon and the value text,
 * mirroring file lines of the form "i:volume=30" with the type i, u, d or s. The single instance
 * loads the default path on first use; load() replaces every entry and remembers its path, and
 * flush() writes all entries back there. Getters fail unless the stored type matches, and setters
 * quietly drop what the line format cannot hold.
 */
#include "econfig.h"

#include "atomicfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const eConfig::defaultPath = "/var/tuxbox/config/guihost.conf";

eConfig::eConfig() {
    load(defaultPath);
}

eConfig *eConfig::getInstance() {
    static eConfig *instance = new eConfig;
    return instance;
}

// The path is kept even when the file cannot be opened, so a later flush creates it; a missing
// file leaves no entries and gives -1. "i:volume=30" becomes key "volume" with "i:30". Lines
// shorter than three characters, without a colon second or an equals sign, or with another type
// letter are skipped; a repeated key keeps its last line.
int eConfig::load(const char *file) {
    path = file;
    entries.clear();
    FILE *f = fopen(file, "r");
    if (!f) return -1;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        char *eq = strchr(line, '=');
        if (n < 3 || line[1] != ':' || !eq || !strchr("iuds", line[0])) continue;
        entries[eString(line + 2, size_t(eq - line - 2))] =
            eString(1, line[0]) + ":" + eString(eq + 1);
    }
    fclose(f);
    return 0;
}

// Each entry is split back at its third character: "i:" + "volume" + "=" + "30".
int eConfig::flush() {
    eString bytes;
    for (const auto &e : entries)
        bytes += e.second.substr(0, 2) + e.first + "=" + e.second.substr(2) + "\n";
    return replaceFile(path, bytes, 0644);
}

// On failure, a missing key or another type, the value is left as it was.
int eConfig::get(const char *key, char type, eString &value) const {
    auto found = entries.find(key ? key : "");
    if (found == entries.end() || found->second[0] != type) return -1;
    value = found->second.substr(2);
    return 0;
}

// Keys that are empty or contain '=' or a line feed, and values with a line feed, would not read
// back as the same entry, so they are ignored.
void eConfig::set(const char *key, char type, const eString &value) {
    if (!key || !*key || strchr(key, '=') || strchr(key, '\n') || value.find('\n') != eString::npos)
        return;
    entries[key] = eString(1, type) + ":" + value;
}

int eConfig::getKey(const char *key, int &value) {
    eString v;
    // Whole numbers read as either kind: callers differ in which they use.
    if (get(key, 'i', v) && get(key, 'u', v)) return -1;
    value = atoi(v.c_str());
    return 0;
}

int eConfig::getKey(const char *key, unsigned int &value) {
    eString v;
    if (get(key, 'u', v) && get(key, 'i', v)) return -1;
    // long is 32 bits on the box: strtol would clip values above INT_MAX.
    value = unsigned(strtoll(v.c_str(), nullptr, 10));
    return 0;
}

int eConfig::getKey(const char *key, double &value) {
    eString v;
    if (get(key, 'd', v)) return -1;
    value = strtod(v.c_str(), nullptr);
    return 0;
}

int eConfig::getKey(const char *key, eString &value) {
    return get(key, 's', value);
}

int eConfig::getKey(const char *key, char *&value) {
    eString v;
    if (get(key, 's', v)) return -1;
    // strdup allocates the copy; the caller frees it.
    value = strdup(v.c_str());
    return 0;
}

void eConfig::setKey(const char *key, int value) {
    set(key, 'i', eString().sprintf("%d", value));
}
void eConfig::setKey(const char *key, unsigned int value) {
    set(key, 'u', eString().sprintf("%u", value));
}
// Seventeen significant digits are enough for the text to read back as the same double.
void eConfig::setKey(const char *key, double value) {
    set(key, 'd', eString().sprintf("%.17g", value));
}
void eConfig::setKey(const char *key, const eString &value) {
    set(key, 's', value);
}
// A null key is looked up as the empty key.
void eConfig::delKey(const char *key) {
    entries.erase(key ? key : "");
}
