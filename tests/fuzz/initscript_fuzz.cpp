// The init-script line rules. The first byte picks the mode ("BM", "FW" or
// another), the rest is the script. Whatever the script holds: a disabled
// line counts as disabled, a rewrite keeps every line that mentions neither
// "fwpro" nor "bm.sh" as it was, "BM" leaves exactly one way to the boot
// menu appended at most once, and a second rewrite appends nothing more.
#include "initscript.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A script's lines: a line feed ends a line.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A rewrite's lines: they are joined by line feeds.
std::vector<std::string> joined(const std::string &text) {
    std::vector<std::string> out = lines(text);
    if (!text.empty() && text.back() == '\n') out.push_back("");
    return out;
}

// The lines from the first one with text on.
std::vector<std::string> content(const std::vector<std::string> &all) {
    size_t first = 0;
    while (first < all.size() && all[first].empty())
        ++first;
    return std::vector<std::string>(all.begin() + long(first), all.end());
}

bool mentions(const std::string &line, const char *word) {
    return line.find(word) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const char *modes[] = {"BM", "FW", "bm"};
    const eString mode = modes[data[0] % 3];
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::vector<std::string> before = lines(text);
    for (const std::string &line : before) {
        eString off = disableLine(line);
        if (!lineDisabled(off)) abort();
        if (off.size() != line.size() && off != ": " + line) abort();
        if (enableLine(line).size() != line.size()) abort();
    }

    eString out;
    bool write = rewriteInitScript(text, mode, out);
    std::vector<std::string> kept = content(before), after = content(joined(out));
    bool appended = after.size() == kept.size() + 1;
    if (!appended && after.size() != kept.size()) abort();
    if (appended && (mode != "BM" || !write || after.back() != activationLine)) abort();
    for (size_t i = 0; i < kept.size(); ++i)
        if (!mentions(kept[i], "fwpro") && !mentions(kept[i], "bm.sh") && after[i] != kept[i])
            abort();

    eString again;
    rewriteInitScript(out, mode, again);
    if (content(joined(again)).size() != content(lines(out)).size()) abort();
    return 0;
}
