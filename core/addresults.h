// What each result of an installation (bmimages::add's codes) means, in
// plain words and under its number: one table read by the plug-in's message
// boxes and by imgcheck, so that the owner and the image builder hear the
// same thing for the same refusal.
#pragma once

#include <string>

// The plain words for `code`, in English and marked for the message
// catalogue (the plug-in translates them); the one for a missing compressor
// holds a %s for its name. nullptr for success or a code without words.
const char *addResultText(int code);

// "Error: -6": the code as the guide and the forums know it, untranslated.
std::string addResultCode(int code);
